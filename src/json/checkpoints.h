// Places in a checked document where its layout can be taken up afresh, found by the syntax
// check as it passes: so that the printer can lay out stretches of a large document on two
// threads at once and still write them in order.
#pragma once

#include <cstddef>
#include <vector>

namespace tollcaller::json {

// How far apart checkpoints are taken: the stretches that two threads lay out in turn.
inline constexpr size_t stretchBytes = size_t{1} << 20;
// Documents from this size on are worth a second thread, for checking them while they arrive
// and for laying them out; below it a thread costs more than it saves.
inline constexpr size_t largeDocumentBytes = size_t{4} << 20;

// Either right after a comma between two elements or members, outside every string, with the
// comma's own line break already written; or inside a string, not right after a backslash and
// not within two bytes after a 0xE2. `depth` levels deep in both cases.
struct Checkpoint {
  size_t offset;
  size_t depth;
  bool inString;
};

class Checkpoints {
 public:
  // At most one checkpoint per `spacing` bytes; a check records none before reserve().
  explicit Checkpoints(size_t spacing = stretchBytes) : spacing_(spacing) {}

  // Room for the checkpoints of a document of about `bytes`; false when memory is refused, and
  // then nothing is recorded.
  bool reserve(size_t bytes) noexcept;

  const std::vector<Checkpoint>& points() const noexcept { return points_; }

  // For the checker: the offset from which the next checkpoint may be taken (no more when the
  // room is used up), and the taking.
  size_t next() const noexcept { return next_; }
  void take(size_t offset, size_t depth, bool inString) noexcept;

 private:
  size_t spacing_;
  size_t next_ = static_cast<size_t>(-1);
  std::vector<Checkpoint> points_;
};

}  // namespace tollcaller::json
