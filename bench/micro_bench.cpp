// The two passes of the printer, each by itself over a document in memory: the syntax check
// and the re-indent (to a sink that drops the bytes). Bodies come from bench/data when
// gen_data.py has written them (the directory can be changed with TOLLCALLER_BENCH_DATA);
// otherwise a few megabytes of built-in records stand in, so the binary always runs.
//
//   micro_bench [--benchmark_filter=...] [--benchmark_min_time=0.1s]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/sink.h"
#include "json/checkpoints.h"
#include "json/indent.h"
#include "json/syntax.h"
#include "read_file.h"

namespace {

// Drops every byte written to it, so the timings leave out output I/O; DoNotOptimize on the data
// pointer keeps each write from being optimised away.
class NullSink final : public tollcaller::base::Sink {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
};

// The environment variable wins over the directory fixed when the binary is built.
std::string dataDir() {
  const char* dir = std::getenv("TOLLCALLER_BENCH_DATA");
  return dir != nullptr ? dir : TOLLCALLER_BENCH_DEFAULT_DATA;
}

// A stand-in API-like body of about size bytes.
std::string builtIn(std::string_view shape, size_t size) {
  // Elements are appended until the size is reached, so the result exceeds size by at most one
  // element plus the closing bracket.
  std::string doc = "[";
  for (unsigned i = 0; doc.size() < size; ++i) {
    if (i != 0) doc += ',';
    if (shape == "numbers") {
      // Unsigned arithmetic, so the product wraps instead of overflowing; for example i = 1 gives
      // 2654435761 % 1000003 = 427799, so the element is "427799.1e-3".
      doc += std::to_string(i * 2654435761u % 1000003u) + "." + std::to_string(i % 97) + "e-3";
    } else if (shape == "strings") {
      doc += '"';
      // Each phrase is 26 bytes, including a two-byte UTF-8 letter and a '<', so one string
      // element carries about 104000 bytes before its escapes.
      for (int k = 0; k < 4000; ++k) doc += "research export caf\xc3\xa9 a<b ";
      doc += "\\n\\\"q\\\"\"";
    } else {
      // Every shape other than "numbers" and "strings", including "api_indented", gets these
      // compact records, with a nested object, escapes, empty containers and non-ASCII text.
      doc += "{\"id\":" + std::to_string(i) +
             ",\"name\":\"Delta Ledger\",\"email\":\"user12@example.org\",\"active\":true,"
             "\"score\":-12.5,\"ratio\":3.25e-5,\"note\":null,\"city\":\"Z\xc3\xbcrich\","
             "\"label\":\"R&D alpha beta\",\"path\":\"/v1/items/\\\"q\\\"\\\\n\\tx\","
             "\"geo\":{\"lat\":12.5,\"lon\":-71.25,\"alt\":null},\"tags\":[\"a\",\"b\"],"
             "\"flags\":{},\"empty\":[]}";
    }
  }
  doc += ']';
  return doc;
}

// A non-empty fallback means the file gave no bytes, and view() then serves the built-in text.
struct Body {
  tollcaller::base::ByteBuffer bytes;
  std::string fallback;
  std::string_view view() const { return fallback.empty() ? bytes.view() : fallback; }
};

// Each body is loaded once per process and kept in the static array. A missing, unreadable or
// empty file gives a 4 MiB built-in body in its place. A name outside the four aborts.
const Body& body(const char* name) {
  static Body bodies[4];
  static const char* names[4] = {"api", "api_indented", "strings", "numbers"};
  for (int i = 0; i < 4; ++i) {
    if (std::string_view(names[i]) != name) continue;
    Body& b = bodies[i];
    if (b.bytes.size() == 0 && b.fallback.empty()) {
      const std::string path = dataDir() + "/" + name + ".json";
      if (!tollcaller::bench::readWholeFile(path.c_str(), b.bytes) || b.bytes.size() == 0) {
        b.fallback = builtIn(name, size_t{4} << 20);
      }
    }
    return b;
  }
  std::abort();
}

void check(benchmark::State& state, const char* name) {
  const std::string_view doc = body(name).view();
  for (auto _ : state) {
    auto err = tollcaller::json::checkSyntax(doc);
    if (err) state.SkipWithError("document refused");
    benchmark::DoNotOptimize(err);
  }
  // Bytes per iteration times iterations lets the library report throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

void indent(benchmark::State& state, const char* name) {
  const std::string_view doc = body(name).view();
  NullSink sink;
  for (auto _ : state) {
    auto err = tollcaller::json::writeIndented(sink, doc);
    benchmark::DoNotOptimize(err);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

// The re-indent on two threads, cut at the checkpoints the check records, as the client lays
// out a large body: wall-clock time.
void indentTwoThreads(benchmark::State& state, const char* name) {
  // The checkpoints are reserved for the whole document and recorded by one syntax check outside
  // the timed loop, so only the layout is timed.
  const std::string_view doc = body(name).view();
  tollcaller::json::Checkpoints marks;
  if (!marks.reserve(doc.size()) || tollcaller::json::checkSyntax(doc, &marks)) {
    state.SkipWithError("document refused");
    return;
  }
  NullSink sink;
  for (auto _ : state) {
    auto err = tollcaller::json::writeIndented(sink, doc, &marks);
    benchmark::DoNotOptimize(err);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}

}  // namespace

// Each registration passes the body's name to the benchmark function as its extra argument.
BENCHMARK_CAPTURE(check, api, "api")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check, api_indented, "api_indented")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check, numbers, "numbers")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(indent, api, "api")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(indent, api_indented, "api_indented")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(indent, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(indent, numbers, "numbers")->Unit(benchmark::kMillisecond);
// Wall-clock time, because the work is split across two threads and the calling thread's processor
// time would leave out the second thread's share.
BENCHMARK_CAPTURE(indentTwoThreads, api, "api")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(indentTwoThreads, api_indented, "api_indented")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(indentTwoThreads, strings, "strings")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(indentTwoThreads, numbers, "numbers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
