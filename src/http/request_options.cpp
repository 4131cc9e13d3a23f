#include "http/request_options.h"

#include <cstring>

#include "http/callbacks.h"

namespace tollcaller::http {
namespace {

constexpr char kUserAgentPrefix[] = "User-Agent: ";
constexpr long kReceiveBufferBytes = 512L * 1024;

curl_slist* buildHeaderList(const OutgoingRequest& request, TransferState& state) {
  curl_slist* list = nullptr;
  for (const std::string& line : request.headers) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = next;
  }
  for (curl_slist* node = list; node != nullptr; node = node->next) {
    if (std::strncmp(node->data, kUserAgentPrefix, sizeof(kUserAgentPrefix) - 1) == 0) {
      state.userAgent = node->data + sizeof(kUserAgentPrefix) - 1;
    }
  }
  return list;
}

}  // namespace

bool applyRequestOptions(CurlHandle& handle, const OutgoingRequest& request, TransferState& state,
                         char* errorBuffer) {
  CURL* c = handle.get();
  curl_slist* headers = buildHeaderList(request, state);
  if (headers == nullptr) return false;
  handle.setHeaders(headers);

  // libcurl adds "Proxy-Connection: Keep-Alive" to requests through a proxy, CONNECT
  // included, unless the field is named among the proxy's fields; an empty value names it and
  // sends nothing, so a proxy sees only the fields of the request itself.
  curl_slist* proxyHeaders = nullptr;
  if (!request.proxy.empty()) {
    proxyHeaders = curl_slist_append(nullptr, "Proxy-Connection:");
    if (proxyHeaders == nullptr) return false;
  }
  handle.setProxyHeaders(proxyHeaders);

  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer));
  set(curl_easy_setopt(c, CURLOPT_URL, request.target.c_str()));
  set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
  // Redirects are followed by our own policy, which decides what travels to the next host.
  set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L));
  // The path goes out as our URL rules wrote it; libcurl must not squash dot segments.
  set(curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L));
  // Plain HTTP is always HTTP/1.1; over TLS, ALPN offers h2 then http/1.1.
  set(curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                       request.https ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
  // An explicit answer, so libcurl never consults the proxy variables itself ("" = direct),
  // and an empty exemption list, so it does not read NO_PROXY or no_proxy behind our choice.
  set(curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str()));
  set(curl_easy_setopt(c, CURLOPT_NOPROXY, ""));
  set(curl_easy_setopt(c, CURLOPT_PROXYUSERNAME,
                       request.proxyCredentials ? request.proxyUser.c_str() : nullptr));
  set(curl_easy_setopt(c, CURLOPT_PROXYPASSWORD,
                       request.proxyCredentials ? request.proxyPassword.c_str() : nullptr));
  // Credentials come from the URL only, never from a .netrc file in the home folder. A libcurl
  // built without .netrc support does not know the option, and has nothing to ignore.
  const CURLcode netrc = curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  if (netrc != CURLE_UNKNOWN_OPTION && netrc != CURLE_NOT_BUILT_IN) set(netrc);
  set(curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLeft.count())));
  set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
  // We ask for gzip ourselves and undo only gzip; any other coding reaches the caller as sent.
  set(curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr));
  set(curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  set(curl_easy_setopt(c, CURLOPT_HTTP_TRANSFER_DECODING, 1L));
  set(curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 0L));  // see onBeforeRequest

  // Certificate verification has no switch: always the chain and the host name.
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  state.trust = request.trust;
  if (request.trust != nullptr && request.trust->chosenHere) {
    // What was found is the whole trust: libcurl's compiled-in defaults never add to it.
    const TrustStore& t = *request.trust;
    const char* file = t.caFile.empty() ? nullptr : t.caFile.c_str();
    const char* dir = t.caDir.empty() ? nullptr : t.caDir.c_str();
    set(curl_easy_setopt(c, CURLOPT_CAINFO, file));
    set(curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, file));
    set(curl_easy_setopt(c, CURLOPT_CAPATH, dir));
    set(curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, dir));
  } else if (request.trust != nullptr) {
    if (!request.trust->caFile.empty()) {
      set(curl_easy_setopt(c, CURLOPT_CAINFO, request.trust->caFile.c_str()));
      set(curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, request.trust->caFile.c_str()));
    }
    if (!request.trust->caDir.empty()) {
      set(curl_easy_setopt(c, CURLOPT_CAPATH, request.trust->caDir.c_str()));
      set(curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, request.trust->caDir.c_str()));
    }
  }

  set(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine));
  set(curl_easy_setopt(c, CURLOPT_HEADERDATA, &state));
  set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyData));
  set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &state));
  set(curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onBeforeRequest));
  set(curl_easy_setopt(c, CURLOPT_PREREQDATA, &state));
  // Not every TLS layer offers this hook; where it is missing only the overall limit applies.
  const CURLcode tlsHook = curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, onTlsSetup);
  if (tlsHook == CURLE_OK) set(curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &state));
  // Only libcurl's texts tell how an HTTP/2 stream (so, over TLS) ended; they go to onDebugText
  // and are never printed.
  set(curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebugText));
  set(curl_easy_setopt(c, CURLOPT_DEBUGDATA, &state));
  set(curl_easy_setopt(c, CURLOPT_VERBOSE, request.https ? 1L : 0L));
  set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress));
  set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state));
  set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  return ok;
}

}  // namespace tollcaller::http
