// Writing a parsed URL back as text, and the views of it that requests need.
#include "url/url.h"
#include "url/escape.h"

namespace tollcaller::url {
namespace {

using detail::Component;

bool firstSegmentHasColon(std::string_view path) {
  return path.substr(0, path.find('/')).find(':') != std::string_view::npos;
}

// Whether a path written where no authority was would read back as one: after a scheme any
// path starting with "//" does, without one only "//" not followed by a third "/".
bool readsAsAuthority(std::string_view path, bool afterScheme) {
  if (path.compare(0, 2, "//") != 0) return false;
  return afterScheme || path.size() == 2 || path[2] != '/';
}

// A raw form is kept only while it still decodes to the decoded value it came with, so a part
// changed after parsing falls back to the default escaping.
bool rawStillFits(const std::string& decoded, const std::string& raw, Component where) {
  if (raw.empty() || !detail::validEncoded(raw, where)) return false;
  base::Result<std::string> again = detail::unescape(raw, where);
  return again.ok() && again.value == decoded;
}

std::string userinfoText(const Userinfo& user, const std::string* passwordOverride) {
  std::string out = detail::escape(user.username, Component::UserPassword);
  if (user.passwordSet) {
    out += ':';
    out += passwordOverride != nullptr ? *passwordOverride
                                       : detail::escape(user.password, Component::UserPassword);
  }
  return out;
}

// string() and redacted() differ only in how a password is written; the override is inserted
// as is, not escaped.
std::string writeUrl(const Url& u, const std::string* passwordOverride) {
  std::string out;
  if (!u.scheme.empty()) {
    out += u.scheme;
    out += ':';
  }
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    bool wroteAuthority = false;
    if (!u.scheme.empty() || !u.host.empty() || u.user) {
      if (!(u.omitHost && u.host.empty() && !u.user)) {
        if (!u.host.empty() || !u.path.empty() || u.user) {
          out += "//";
          wroteAuthority = true;
        }
        if (u.user) {
          out += userinfoText(*u.user, passwordOverride);
          out += '@';
        }
        out += detail::escape(u.host, Component::Host);
      }
    }
    const std::string path = u.escapedPath();
    if (!path.empty() && path[0] != '/' && !u.host.empty()) out += '/';
    // A relative path whose first segment holds ":" would read back as a scheme.
    if (out.empty() && firstSegmentHasColon(path)) out += "./";
    if (!wroteAuthority && readsAsAuthority(path, !u.scheme.empty())) {
      // Its second slash written escaped decodes to the same path.
      out += "/%2F";
      out.append(path, 2, std::string::npos);
    } else {
      out += path;
    }
  }
  if (u.forceQuery || !u.rawQuery.empty()) {
    out += '?';
    out += u.rawQuery;
  }
  if (!u.fragment.empty()) {
    out += '#';
    out += rawStillFits(u.fragment, u.rawFragment, Component::Fragment)
               ? u.rawFragment
               : detail::escape(u.fragment, Component::Fragment);
  }
  return out;
}

// The ":" that starts the port: the last one, unless it stands inside an IPv6 literal.
size_t portColon(const std::string& host) {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos) return colon;
  const size_t close = host.rfind(']');
  if (close != std::string::npos && close > colon) return std::string::npos;
  return colon;
}

}  // namespace

std::string Url::string() const { return writeUrl(*this, nullptr); }

std::string Url::redacted() const {
  static const std::string hidden = "***";
  return writeUrl(*this, &hidden);
}

std::string Url::escapedPath() const {
  if (rawStillFits(path, rawPath, Component::Path)) return rawPath;
  // "*" is the whole target of a server-wide request and must stay as written.
  if (path == "*") return path;
  return detail::escape(path, Component::Path);
}

std::string Url::requestUri() const {
  std::string out = opaque;
  if (out.empty()) {
    out = escapedPath();
    if (out.empty()) out = "/";
  } else if (out.compare(0, 2, "//") == 0) {
    out = scheme + ":" + out;
  }
  if (forceQuery || !rawQuery.empty()) {
    out += '?';
    out += rawQuery;
  }
  return out;
}

std::string Url::hostname() const {
  std::string name = host.substr(0, portColon(host));
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

std::string Url::port() const {
  const size_t colon = portColon(host);
  return colon == std::string::npos ? std::string() : host.substr(colon + 1);
}

}  // namespace tollcaller::url
