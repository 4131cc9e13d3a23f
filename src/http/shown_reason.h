// libcurl's account of a failure as the client shows it. It can quote the peer (a certificate's
// names in a host-name mismatch, a host name, a proxy's reason phrase), so it gets the rule of
// every text a server shapes, wherever the error line goes (a terminal, a pipe, a file): one
// line, each control byte escaped as \n, \r, \t or \xHH, a C1 control written in UTF-8 as
// \u00HH. Every other byte passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace tollcaller::http {

std::string shownReason(std::string_view libcurlReason);

}  // namespace tollcaller::http
