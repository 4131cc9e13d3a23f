// The command line: four text options, one or two dashes, "=" or the next argument.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/sink.h"

namespace tollcaller::options {

// The parsed options; every field is stored verbatim.
struct flags {
  std::string url;      // "url"
  std::string txHash;   // "tx-hash"
  std::string from;     // "from"
  std::string network;  // "network"
};

// The endpoint a run calls when -url is not given: the local development server.
inline constexpr const char* defaultEndpoint = "http://127.0.0.1:8787/v1/paid/research";

// Parses args (the program's own name already dropped). Messages and the usage text go to
// errOut; on any error, the help request included, the record is all empty.
base::Result<flags> parseFlags(const std::vector<std::string>& args, base::Sink& errOut);

// The usage text, header "Usage of tollcaller:" whatever the program file is called.
std::string usageText();

}  // namespace tollcaller::options
