#include "http/redirect_policy.h"

#include "text/ascii.h"
#include "url/ip_address.h"

namespace tollcaller::http {
namespace {

// The host name without port, in its ASCII form where it has one, for comparing.
std::string comparableHost(const url::Url& u) {
  std::string host = u.hostname();
  if (base::Result<std::string> ascii = url::hostToAscii(host); ascii.ok()) host = ascii.value;
  // One address in any of its spellings is one host.
  return text::toLowerAscii(url::connectableHost(host));
}

}  // namespace

bool isFollowedRedirect(long status, std::string_view location) {
  if (location.empty()) return false;
  switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return true;
    default:
      return false;
  }
}

bool keepsAuthorization(const url::Url& first, const url::Url& next) {
  const std::string parent = comparableHost(first);
  const std::string sub = comparableHost(next);
  if (sub == parent) return true;
  // An IPv6 literal is no subdomain of anything; without this its zone could end in the name.
  if (url::isIpv6Host(sub) || url::withoutZone(sub) != sub) return false;
  return sub.size() > parent.size() &&
         sub.compare(sub.size() - parent.size(), parent.size(), parent) == 0 &&
         sub[sub.size() - parent.size() - 1] == '.';
}

std::string refererFor(const url::Url& previous, const url::Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return {};
  url::Url shown = previous;
  shown.user.reset();
  shown.fragment.clear();
  shown.rawFragment.clear();
  return shown.string();
}

}  // namespace tollcaller::http
