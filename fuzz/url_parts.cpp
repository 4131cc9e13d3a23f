/*
 * Flattens a parsed URL's decoded parts into one line for comparison, and tells when an IPv6
 * literal's zone holds a non-ASCII byte.
 */
#include "url_parts.h"

namespace tollcaller::fuzz {

std::string partsOf(const url::Url& u) {
  std::string out;
  auto add = [&out](const char* name, const std::string& value) {
    out += name;
    out += '<';
    out += value;
    out += "> ";
  };
  add("scheme", u.scheme);
  add("opaque", u.opaque);
  if (u.user) {
    add("user", u.user->username);
    // Only when set, so an empty password still differs from having none.
    if (u.user->passwordSet) add("password", u.user->password);
  }
  add("host", u.host);
  add("path", u.path);
  add("query", u.rawQuery);
  add("fragment", u.fragment);
  if (u.omitHost) out += "omitHost ";
  if (u.forceQuery) out += "forceQuery ";
  return out;
}

bool zoneHasNonAscii(const url::Url& u) {
  if (u.host.empty() || u.host[0] != '[') return false;
  const size_t percent = u.host.find('%');
  const size_t close = u.host.rfind(']');
  // No '%' inside the brackets, as in "[::1]", means no zone to scan.
  if (percent == std::string::npos || close == std::string::npos || percent > close) return false;
  for (size_t i = percent; i < close; ++i) {
    if (static_cast<unsigned char>(u.host[i]) >= 0x80) return true;
  }
  return false;
}

}  // namespace tollcaller::fuzz
