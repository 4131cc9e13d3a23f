/*
 * Parses the program's four text options and builds the usage text. A fixed table maps each option
 * name to a field of flags, with its default and help. parseFlags first fills every field with its
 * default, then consumes arguments one option at a time until a non-option, "--", the end or an
 * error. Every error writes its message and the usage text to errOut and yields an all-empty
 * record.
 */
#include "options/flags.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/quote.h"

namespace tollcaller::options {
namespace {

constexpr std::string_view setName = "tollcaller";
constexpr std::string_view helpRequested = "flag: help requested";

struct Option {
  std::string_view name;
  // The member of flags that a value for this option is stored into.
  std::string flags::*field;
  std::string_view defaultValue;
  std::string_view help;
};

// In definition order; the usage text sorts them by name.
const std::array<Option, 4> options = {{
    {"url", &flags::url, defaultEndpoint, "URL of the Pennygate paid endpoint to call"},
    {"tx-hash", &flags::txHash, "",
     "on-chain tx hash of the USDC payment; when set, the client pays and retries"},
    {"from", &flags::from, "", "address that sent the payment (included in the proof)"},
    {"network", &flags::network, "arc", "settlement network for the payment proof"},
}};

const Option* findOption(std::string_view name) {
  for (const Option& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// The message and the usage text go out in one write, the message first.
base::Error fail(base::Sink& errOut, std::string message) {
  // Copied because message is moved into the returned error after the text is written.
  std::string text = message;
  text += '\n';
  text += usageText();
  errOut.write(text);
  return base::Error(std::move(message));
}

struct Parser {
  const std::vector<std::string>& args;
  size_t next = 0;
  flags record;

  // One option (with its value) per call: true when one was consumed, false when parsing has
  // ended. An error ends parsing too.
  bool parseOne(base::Sink& errOut, base::MaybeError& err) {
    if (next == args.size()) return false;
    const std::string& arg = args[next];
    // An argument that is just "-", or that does not start with a dash, ends parsing without being
    // consumed. The rest of args is left unread.
    if (arg.size() < 2 || arg[0] != '-') return false;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++next;
        return false;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects "---x", "-=x" and "--=x". The argument is consumed only once its syntax passes.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      err = fail(errOut, "bad flag syntax: " + arg);
      return false;
    }
    ++next;

    bool hasValue = false;
    std::string_view value;
    // Splits at the first '=', so "-url=a=b" sets url to "a=b". "-url=" sets it to the empty
    // string, and the next argument is not taken.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }

    const Option* option = findOption(name);
    if (option == nullptr) {
      // help and h are not in the table. They write the usage text alone and end with a distinct
      // error that carries no message for the user.
      if (name == "help" || name == "h") {
        errOut.write(usageText());
        err = base::Error(std::string(helpRequested));
      } else {
        err = fail(errOut, "flag provided but not defined: -" + std::string(name));
      }
      return false;
    }

    if (!hasValue) {
      if (next == args.size()) {
        err = fail(errOut, "flag needs an argument: -" + std::string(name));
        return false;
      }
      value = args[next++];  // whatever it looks like, "-from" included
    }
    record.*(option->field) = std::string(value);
    return true;
  }
};

}  // namespace

std::string usageText() {
  // The options in name order: from, network, tx-hash, url.
  std::array<const Option*, options.size()> sorted{};
  for (size_t i = 0; i < options.size(); ++i) sorted[i] = &options[i];
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });

  std::string text = "Usage of ";
  text.append(setName).append(":\n");
  for (const Option* o : sorted) {
    text.append("  -").append(o->name).append(" string\n    \t").append(o->help);
    // Options whose default is empty show no default part at all.
    if (!o->defaultValue.empty()) {
      text.append(" (default ").append(text::quote(o->defaultValue)).append(")");
    }
    text += '\n';
  }
  return text;
}

base::Result<flags> parseFlags(const std::vector<std::string>& args, base::Sink& errOut) {
  Parser parser{args, 0, {}};
  // Defaults go in first, so any option not given keeps its default and a repeated option keeps
  // its last value.
  for (const Option& o : options) parser.record.*(o.field) = std::string(o.defaultValue);

  base::MaybeError err;
  while (parser.parseOne(errOut, err)) {
  }
  // Whatever was parsed before the error is dropped.
  if (err) return {flags{}, std::move(err)};
  return {std::move(parser.record), std::nullopt};
}

}  // namespace tollcaller::options
