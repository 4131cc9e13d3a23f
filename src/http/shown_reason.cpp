#include "http/shown_reason.h"

namespace tollcaller::http {
namespace {

void appendHex(std::string& out, const char* prefix, unsigned char byte) {
  constexpr char digits[] = "0123456789abcdef";
  out += prefix;
  out += digits[byte >> 4];
  out += digits[byte & 0xf];
}

}  // namespace

std::string shownReason(std::string_view libcurlReason) {
  std::string out;
  out.reserve(libcurlReason.size());
  for (size_t i = 0; i < libcurlReason.size(); ++i) {
    const auto c = static_cast<unsigned char>(libcurlReason[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      appendHex(out, "\\x", c);
    } else if (c == 0xc2 && i + 1 < libcurlReason.size() &&
               static_cast<unsigned char>(libcurlReason[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(libcurlReason[i + 1]) <= 0x9f) {
      appendHex(out, "\\u00", static_cast<unsigned char>(libcurlReason[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tollcaller::http
