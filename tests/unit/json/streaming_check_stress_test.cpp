// The hand-over between the receiving thread and the checker, many thousand times over: bodies
// in pieces of random size, with random pauses on both sides and the end given at any moment.
// Every run must end (a lost hand-over hangs, which the test's timeout turns into a failure)
// with the verdict of the check of the whole body.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "base/byte_buffer.h"
#include "json/streaming_check.h"
#include "json/syntax.h"

namespace tollcaller::json {
namespace {

std::string document() {
  std::string doc = "[";
  for (size_t i = 0; doc.size() < StreamingCheck::minimumBytes + 4321; ++i)
    doc += "{\"s\":\"" + std::string(i % 97, 'x') + "\",\"n\":[1,-2.5e3,true,null]},";
  doc.back() = ']';
  return doc;
}

std::string verdictText(const base::MaybeError& err) { return err ? err->message() : "ok"; }

// A short pause now and then, none most of the time: the threads meet at every kind of moment.
void pause(std::mt19937_64& rng) {
  const uint64_t roll = rng() % 64;
  if (roll < 8) {
    std::this_thread::yield();
  } else if (roll == 8) {
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
  }
}

TEST(StreamingCheckStress, EveryRunEndsWithTheWholeBodysVerdict) {
  const std::string doc = document();
  const std::string bodies[] = {
      doc,
      doc.substr(0, doc.size() - 1),                                            // cut short
      doc.substr(0, doc.size() / 3) + "\x01" + doc.substr(doc.size() / 3 + 1),  // bad byte
      doc + "  \n",
  };
  std::mt19937_64 rng(20261217);
  size_t handOvers = 0;
  for (int run = 0; run < 32; ++run) {
    const std::string& body = bodies[run % 4];
    const std::string expected = verdictText(checkSyntax(body));
    // The checker's side steps pause at random too, and now and then claim work done.
    auto stepSeed = std::make_shared<std::mt19937_64>(rng());
    StreamingCheck check(StreamingCheck::Seams{[stepSeed](size_t) {
                                                 pause(*stepSeed);
                                                 return (*stepSeed)() % 8 == 0;
                                               },
                                               nullptr});
    base::ByteBuffer buffer;
    ASSERT_TRUE(buffer.reserve(body.size()));
    check.begin(buffer.data(), body.size(), buffer.capacity());
    // Pieces from one byte to 64 KiB, most of them small: hundreds of hand-overs a run.
    const bool cutOff = run % 7 == 6;
    const size_t stopAt = cutOff ? rng() % body.size() : body.size();
    while (buffer.size() < stopAt) {
      const size_t piece = std::min<size_t>(size_t{1} << (rng() % 17), stopAt - buffer.size());
      ASSERT_TRUE(buffer.append(body.data() + buffer.size(), piece));
      check.arrived(buffer.size());
      ++handOvers;
      pause(rng);
    }
    EXPECT_TRUE(check.end(buffer.size(), !cutOff,
                          std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    const std::optional<Verdict> verdict = check.verdictFor(buffer.view());
    if (cutOff) {
      EXPECT_FALSE(verdict.has_value()) << run;
    } else {
      ASSERT_TRUE(verdict.has_value()) << run;
      EXPECT_EQ(verdictText(verdict->error), expected) << run;
    }
  }
  EXPECT_GT(handOvers, size_t{5000});
}

}  // namespace
}  // namespace tollcaller::json
