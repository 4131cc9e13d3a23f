#include "json/streaming_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "base/byte_buffer.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

// A document above the size at which the check gets a thread of its own.
std::string bigArray() {
  std::string doc = "[";
  while (doc.size() < StreamingCheck::minimumBytes + 12345) doc += "{\"k\":\"v<&\",\"n\":-1.5e3},";
  doc.back() = ']';
  return doc;
}

// Far enough off that only a checker that never finishes reaches it.
std::chrono::steady_clock::time_point later() {
  return std::chrono::steady_clock::now() + std::chrono::minutes(2);
}

// Delivers body into a buffer the way the transfer does: announced length, then pieces.
struct Delivery {
  Delivery() = default;
  explicit Delivery(StreamingCheck::Seams seams) : check(std::move(seams)) {}

  base::ByteBuffer buffer;
  StreamingCheck check;

  void begin(size_t announced) {
    ASSERT_TRUE(buffer.reserve(announced));
    check.begin(buffer.data(), announced, buffer.capacity());
  }
  void deliver(std::string_view bytes, size_t piece = 65536) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      ASSERT_TRUE(buffer.append(bytes.data() + at, std::min(piece, bytes.size() - at)));
      check.arrived(buffer.size());
    }
  }
};

std::string verdictText(const base::MaybeError& err) { return err ? err->message() : "ok"; }

TEST(StreamingCheck, SameVerdictAsTheCheckOfTheWholeBody) {
  const std::string doc = bigArray();
  for (const std::string& body :
       {doc, "[x" + doc, doc + "]", doc.substr(0, doc.size() - 1),
        doc.substr(0, doc.size() / 2) + "\x01" + doc.substr(doc.size() / 2 + 1)}) {
    Delivery d;
    d.begin(body.size());
    d.deliver(body);
    EXPECT_TRUE(d.check.end(body.size(), true, later()));
    const std::optional<Verdict> verdict = d.check.verdictFor(d.buffer.view());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdictText(verdict->error), verdictText(checkSyntax(body)));
  }
}

TEST(StreamingCheck, NoVerdictUnlessItFollowedThisWholeBody) {
  const std::string doc = bigArray();
  {  // cut off halfway
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc.substr(0, doc.size() / 2));
    EXPECT_TRUE(d.check.end(d.buffer.size(), false, later()));
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // another stretch of the same memory
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc);
    EXPECT_TRUE(d.check.end(doc.size(), true, later()));
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view().substr(0, 10)).has_value());
    EXPECT_TRUE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // a small body is not worth a thread: the printer checks it
    Delivery d;
    d.begin(100);
    d.deliver("[1,2]");
    EXPECT_TRUE(d.check.end(5, true, later()));
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // never told the end: letting go of it does not wait for bytes that will not come
    Delivery d;
    d.begin(doc.size());
    d.deliver(doc.substr(0, 1000));
  }
}

// A checker held inside its side step, with no lock, while the receiving thread gives it news.
// The hold ends only once the news has been given: when the checker comes back it must see it,
// though the notification went out while it was not waiting.
class HeldChecker {
 public:
  StreamingCheck::Seams seams() {
    return {[this](size_t) {
              std::unique_lock<std::mutex> lock(mutex_);
              ++entered_;
              changed_.notify_all();
              changed_.wait(lock, [&] { return released_ >= entered_; });
              return false;  // nothing to back: the checker goes on to wait
            },
            [this] {
              std::lock_guard<std::mutex> lock(mutex_);
              if (holdNews_) ++released_;
              changed_.notify_all();
            }};
  }
  // Waits until the checker is inside its side step for the n-th time.
  void awaitEntry(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= n; });
  }
  // From now on each piece of news lets the held checker go, once given.
  void releaseOnNews() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNews_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int released_ = 0;
  bool holdNews_ = false;
};

TEST(StreamingCheckWindow, TheEndGivenWhileTheCheckerIsAwayIsSeen) {
  const std::string doc = bigArray();
  for (const std::string& body : {doc, doc.substr(0, doc.size() - 1)}) {
    HeldChecker held;
    Delivery d(held.seams());
    d.begin(body.size());
    d.deliver(body.substr(0, body.size() / 2));
    held.awaitEntry(1);  // the checker has taken every byte so far and stands aside
    held.releaseOnNews();
    ASSERT_TRUE(d.buffer.append(body.data() + body.size() / 2, body.size() - body.size() / 2));
    EXPECT_TRUE(d.check.end(body.size(), true, later()));
    const std::optional<Verdict> verdict = d.check.verdictFor(d.buffer.view());
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdictText(verdict->error), verdictText(checkSyntax(body)));
  }
}

TEST(StreamingCheckWindow, BytesGivenWhileTheCheckerIsAwayAreTaken) {
  const std::string doc = bigArray();
  HeldChecker held;
  Delivery d(held.seams());
  d.begin(doc.size());
  d.deliver(doc.substr(0, 1000));
  held.awaitEntry(1);
  held.releaseOnNews();
  d.deliver(doc.substr(1000, doc.size() - 1001), doc.size());
  // With the news seen, the checker takes those bytes and stands aside again for the last one;
  // had it missed the news it would wait, and no further news comes before it is back here.
  held.awaitEntry(2);
  d.deliver(doc.substr(doc.size() - 1));
  EXPECT_TRUE(d.check.end(doc.size(), true, later()));
  const std::optional<Verdict> verdict = d.check.verdictFor(d.buffer.view());
  ASSERT_TRUE(verdict.has_value());
  EXPECT_FALSE(verdict->error);
}

TEST(StreamingCheckWindow, LettingGoWhileTheCheckerIsAwayEndsIt) {
  const std::string doc = bigArray();
  {  // cut off
    HeldChecker held;
    Delivery d(held.seams());
    d.begin(doc.size());
    d.deliver(doc.substr(0, 1000));
    held.awaitEntry(1);
    held.releaseOnNews();
    EXPECT_TRUE(d.check.end(d.buffer.size(), false, later()));
    EXPECT_FALSE(d.check.verdictFor(d.buffer.view()).has_value());
  }
  {  // never told the end: the check is let go of as it is destroyed
    HeldChecker held;
    Delivery d(held.seams());
    d.begin(doc.size());
    d.deliver(doc.substr(0, 1000));
    held.awaitEntry(1);
    held.releaseOnNews();
  }
}

// The last line of defence: a checker that never comes back is given up on at the bound, and
// the check reports that it did not let go, with no verdict.
TEST(StreamingCheckWindow, ACheckerThatNeverFinishesIsGivenUpOnAtTheBound) {
  const std::string doc = bigArray();
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto buffer = std::make_unique<base::ByteBuffer>();
  {
    StreamingCheck check(StreamingCheck::Seams{[gate](size_t) {
                                                 std::unique_lock<std::mutex> lock(gate->mutex);
                                                 gate->entered = true;
                                                 gate->changed.notify_all();
                                                 gate->changed.wait(lock,
                                                                    [&] { return gate->open; });
                                                 return false;
                                               },
                                               nullptr});
    ASSERT_TRUE(buffer->reserve(doc.size()));
    check.begin(buffer->data(), doc.size(), buffer->capacity());
    ASSERT_TRUE(buffer->append(doc.data(), doc.size()));
    {
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->changed.wait(lock, [&] { return gate->entered; });
    }
    EXPECT_FALSE(check.end(doc.size(), true, std::chrono::steady_clock::now()));
    EXPECT_FALSE(check.verdictFor(buffer->view()).has_value());
  }
  // The check is gone and its thread left behind; what the thread uses is still there, and
  // the body with it (the caller keeps it, as the transfer does). Once let go, the thread ends
  // on its own.
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  while (gate.use_count() > 1) std::this_thread::yield();
}

}  // namespace
}  // namespace tollcaller::json
