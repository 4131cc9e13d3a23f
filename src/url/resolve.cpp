// Resolving a reference against a base URL, as a redirect's "Location" is resolved against the
// URL of the request that received it.
#include "url/escape.h"
#include "url/rules.h"
#include "url/url.h"

namespace tollcaller::url {
namespace {

using detail::Component;

// Merges ref into base (both escaped) and removes "." and ".." segments. The result is rooted;
// a trailing "." or ".." leaves a trailing "/".
std::string resolvePath(const std::string& base, const std::string& ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const size_t slash = base.rfind('/');
    full = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + ref;
  } else {
    full = ref;
  }
  if (full.empty()) return {};

  std::string out = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool more = true;
  while (more) {
    const size_t slash = remaining.find('/');
    more = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = more ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      // Drop the last segment written, never the leading "/".
      const size_t last = out.rfind('/');
      if (last == 0) {
        out = "/";
        first = true;
      } else {
        out.resize(last);
      }
      continue;
    }
    if (!first) out += '/';
    out.append(elem);
    first = false;
  }
  if (elem == "." || elem == "..") out += '/';
  // The leading "/" written above doubles the one a rooted path brings.
  if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
  return out;
}

// The escaped path is decoded again; it came from escapedPath(), so decoding cannot fail.
void setEscapedPath(Url& u, const std::string& escaped) {
  base::Result<std::string> path = detail::unescape(escaped, Component::Path);
  u.path = std::move(path.value);
  u.rawPath = rawPathFor(escaped, u.path);
}

}  // namespace

base::Result<Url> resolve(const Url& base, std::string_view ref) {
  base::Result<Url> parsed = parse(ref);
  if (!parsed.ok()) return parsed;
  const Url& r = parsed.value;
  Url out = r;
  if (r.scheme.empty()) out.scheme = base.scheme;
  if (!r.scheme.empty() || !r.host.empty() || r.user) {
    setEscapedPath(out, resolvePath(r.escapedPath(), ""));
    return {std::move(out), std::nullopt};
  }
  if (!r.opaque.empty()) {
    out.user.reset();
    out.host.clear();
    out.path.clear();
    out.rawPath.clear();
    return {std::move(out), std::nullopt};
  }
  if (r.path.empty() && !r.forceQuery && r.rawQuery.empty()) {
    out.rawQuery = base.rawQuery;
    out.forceQuery = base.forceQuery;
    if (r.fragment.empty()) {
      out.fragment = base.fragment;
      out.rawFragment = base.rawFragment;
    }
  }
  if (r.path.empty() && !base.opaque.empty()) {
    out.opaque = base.opaque;
    out.user.reset();
    out.host.clear();
    out.path.clear();
    out.rawPath.clear();
    return {std::move(out), std::nullopt};
  }
  out.host = base.host;
  out.user = base.user;
  setEscapedPath(out, resolvePath(base.escapedPath(), r.escapedPath()));
  return {std::move(out), std::nullopt};
}

}  // namespace tollcaller::url
