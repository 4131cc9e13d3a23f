// Other engines' speed on the same bodies, measured beside micro_bench, so that the printer's
// figures can be read against them: simdjson's DOM parse and its minify (a structural scan
// without a grammar), RapidJSON's parse into a handler that keeps nothing (its validation) and
// its parse with PrettyWriter. Built only when Debian's libsimdjson-dev and rapidjson-dev are
// installed; nothing of the client links them.
//
//   anchors [--rounds N] FILE...   one line per file and engine: the median GB/s of the rounds
//
// Times are the thread's processor time, as micro_bench's cpu_time, so that a machine shared
// with other work skews them less than the clock on the wall.
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drops the pretty output as the client's benchmarks drop theirs, counting it so that the
// writer cannot be optimised away.
struct CountingStream {
  using Ch = char;
  size_t count = 0;
  void Put(char) { ++count; }
  void Flush() {}
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// After one untimed round, which pays for first touching the engine's memory.
double medianSeconds(int rounds, const std::function<bool()>& run) {
  if (!run()) return -1;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double start = threadSeconds();
    if (!run()) return -1;
    times.push_back(threadSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::stoi(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  std::printf("simdjson implementation: %s\n",
              simdjson::get_active_implementation()->name().c_str());
  std::printf("%-24s %-34s %8s\n", "file", "engine", "GB/s");
  for (const std::string& file : files) {
    const std::string shown = file.substr(file.find_last_of('/') + 1);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    if (parser.allocate(padded.size()) != simdjson::SUCCESS) return 1;
    std::unique_ptr<char[]> minified(new char[padded.size() + simdjson::SIMDJSON_PADDING]);

    struct Engine {
      const char* name;
      std::function<bool()> run;
    };
    const std::vector<Engine> engines = {
        {"simdjson DOM parse",
         [&] {
           simdjson::dom::element doc;
           return parser.parse(padded).get(doc) == simdjson::SUCCESS;
         }},
        {"simdjson minify",
         [&] {
           size_t length = 0;
           return simdjson::minify(padded.data(), padded.size(), minified.get(), length) ==
                  simdjson::SUCCESS;
         }},
        {"RapidJSON validating parse",
         [&] {
           rapidjson::Reader reader;
           rapidjson::BaseReaderHandler<> handler;
           rapidjson::StringStream stream(text.c_str());
           return !reader.Parse(stream, handler).IsError();
         }},
        {"RapidJSON parse + PrettyWriter",
         [&] {
           rapidjson::Document doc;
           if (doc.Parse(text.c_str(), text.size()).HasParseError()) return false;
           CountingStream out;
           rapidjson::PrettyWriter<CountingStream> writer(out);
           writer.SetIndent(' ', 2);
           doc.Accept(writer);
           return out.count > 0;
         }},
    };
    for (const Engine& e : engines) {
      const double s = medianSeconds(rounds, e.run);
      if (s < 0) {
        std::printf("%-24s %-34s %8s\n", shown.c_str(), e.name, "refused");
      } else {
        std::printf("%-24s %-34s %8.2f\n", shown.c_str(), e.name,
                    static_cast<double>(text.size()) / s / 1e9);
      }
    }
  }
  return 0;
}
