// The option parser on any argument vector (the input split at its NUL bytes, into a vector
// whose storage holds exactly those arguments, so reading past the last one is a heap overflow
// that the address sanitizer reports):
// - on success nothing is printed, and every field is its default, one of the arguments, or
//   what follows the first "=" of one;
// - on failure the record is all empty, the error wraps nothing, and what was printed is the
//   message and the usage text (the usage text alone for the help request).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sink.h"
#include "options/flags.h"
#include "property.h"

namespace tollcaller::fuzz {
namespace {

std::vector<std::string> argumentsOf(std::string_view input) {
  size_t count = 1;
  for (char c : input) count += c == '\0' ? 1 : 0;
  std::vector<std::string> args;
  args.reserve(count);
  for (;;) {
    const size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }
  return args;
}

bool comesFrom(const std::string& value, const std::string& fallback,
               const std::vector<std::string>& args) {
  if (value == fallback) return true;
  for (const std::string& arg : args) {
    if (value == arg) return true;
    const size_t eq = arg.find('=');
    if (eq != std::string::npos && arg.compare(eq + 1, std::string::npos, value) == 0) {
      return true;
    }
  }
  return false;
}

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace
}  // namespace tollcaller::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tollcaller;
  using namespace tollcaller::fuzz;
  const std::vector<std::string> args = argumentsOf(inputText(data, size));
  require(args.capacity() == args.size(), "the argument vector is exactly sized");

  base::StringSink err;
  const base::Result<options::flags> r = options::parseFlags(args, err);
  if (r.ok()) {
    requireEqual(err.text(), "", "a successful parse prints nothing");
    require(comesFrom(r.value.url, options::defaultEndpoint, args), "url comes from the arguments",
            r.value.url);
    require(comesFrom(r.value.txHash, "", args), "tx-hash comes from the arguments",
            r.value.txHash);
    require(comesFrom(r.value.from, "", args), "from comes from the arguments", r.value.from);
    require(comesFrom(r.value.network, "arc", args), "network comes from the arguments",
            r.value.network);
    return 0;
  }
  const options::flags& f = r.value;
  require(f.url.empty() && f.txHash.empty() && f.from.empty() && f.network.empty(),
          "a failed parse leaves the record all empty");
  require(r.error->cause() == nullptr, "an option error wraps nothing", r.error->message());
  const std::string& message = r.error->message();
  if (message == "flag: help requested") {
    requireEqual(err.text(), options::usageText(), "the help request prints only the usage text");
    return 0;
  }
  require(startsWith(message, "flag needs an argument: -") ||
              startsWith(message, "flag provided but not defined: -") ||
              startsWith(message, "bad flag syntax: "),
          "an option error is one of the three messages", message);
  requireEqual(err.text(), message + "\n" + options::usageText(),
               "an option error prints the message and the usage text");
  return 0;
}
