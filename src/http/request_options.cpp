#include "http/request_options.h"

#include <cstring>
#include <string>

#include "http/callbacks.h"
#include "http/failure_cause.h"

namespace tollcaller::http {
namespace {

constexpr char userAgentPrefix[] = "User-Agent: ";
constexpr long receiveBufferBytes = 512L * 1024;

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
    if (std::strncmp(node->data, userAgentPrefix, sizeof(userAgentPrefix) - 1) == 0) {
      state.userAgent = node->data + sizeof(userAgentPrefix) - 1;
    }
  }
  return list;
}

// "libcurl refused CURLOPT_<name>: <reason>", with the option's number where this libcurl
// cannot name it.
Error refusal(CURLoption option, CURLcode rc) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  const std::string name = known != nullptr && known->name != nullptr
                               ? std::string("CURLOPT_") + known->name
                               : "option " + std::to_string(static_cast<int>(option));
  return Error("libcurl refused " + name + ": " + curl_easy_strerror(rc));
}

}  // namespace

MaybeError applyRequestOptions(CurlHandle& handle, const OutgoingRequest& request,
                               TransferState& state, char* errorBuffer) {
  CURL* c = handle.get();
  curl_slist* headers = buildHeaderList(request, state);
  if (headers == nullptr) return Error("no memory for the request's header list");
  handle.setHeaders(headers);

  // libcurl adds "Proxy-Connection: Keep-Alive" to requests through a proxy, CONNECT
  // included, unless the field is named among the proxy's fields; an empty value names it and
  // sends nothing, so a proxy sees only the fields of the request itself.
  curl_slist* proxyHeaders = nullptr;
  if (!request.proxy.empty()) {
    proxyHeaders = curl_slist_append(nullptr, "Proxy-Connection:");
    if (proxyHeaders == nullptr) return Error("no memory for the proxy's header list");
  }
  handle.setProxyHeaders(proxyHeaders);

  // Every option is set even after one is refused; the first refusal is the one reported.
  MaybeError refused;
  auto set = [c, &refused](CURLoption option, auto value) {
    const CURLcode rc = curl_easy_setopt(c, option, value);
    if (rc != CURLE_OK && !refused) refused = refusal(option, rc);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, request.target.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTPGET, 1L);
  // Redirects are followed by our own policy, which decides what travels to the next host.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as our URL rules wrote it; libcurl must not squash dot segments.
  set(CURLOPT_PATH_AS_IS, 1L);
  // Plain HTTP is always HTTP/1.1; over TLS, ALPN offers h2 then http/1.1.
  set(CURLOPT_HTTP_VERSION, request.https ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  // An explicit answer, so libcurl never consults the proxy variables itself ("" = direct),
  // and an empty exemption list, so it does not read NO_PROXY or no_proxy behind our choice.
  set(CURLOPT_PROXY, request.proxy.c_str());
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_PROXYUSERNAME, request.proxyCredentials ? request.proxyUser.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, request.proxyCredentials ? request.proxyPassword.c_str() : nullptr);
  // Credentials come from the URL only, never from a .netrc file in the home folder. A libcurl
  // built without .netrc support does not know the option, and has nothing to ignore.
  const CURLcode netrc = curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  if (netrc != CURLE_OK && netrc != CURLE_UNKNOWN_OPTION && netrc != CURLE_NOT_BUILT_IN &&
      !refused) {
    refused = refusal(CURLOPT_NETRC, netrc);
  }
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLeft.count()));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_BUFFERSIZE, receiveBufferBytes);
  // We ask for gzip ourselves and undo only gzip; any other coding reaches the caller as sent.
  set(CURLOPT_ACCEPT_ENCODING, nullptr);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  set(CURLOPT_IGNORE_CONTENT_LENGTH, 0L);  // see onBeforeRequest

  // Certificate verification has no switch: always the chain and the host name.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  state.trust = request.trust;
  state.peer = connectionPeer(request);
  if (request.trust != nullptr && request.trust->chosenHere) {
    // What was found is the whole trust: libcurl's compiled-in defaults never add to it.
    const TrustStore& t = *request.trust;
    const char* file = t.caFile.empty() ? nullptr : t.caFile.c_str();
    const char* dir = t.caDir.empty() ? nullptr : t.caDir.c_str();
    set(CURLOPT_CAINFO, file);
    set(CURLOPT_PROXY_CAINFO, file);
    set(CURLOPT_CAPATH, dir);
    set(CURLOPT_PROXY_CAPATH, dir);
  } else if (request.trust != nullptr) {
    if (!request.trust->caFile.empty()) {
      set(CURLOPT_CAINFO, request.trust->caFile.c_str());
      set(CURLOPT_PROXY_CAINFO, request.trust->caFile.c_str());
    }
    if (!request.trust->caDir.empty()) {
      set(CURLOPT_CAPATH, request.trust->caDir.c_str());
      set(CURLOPT_PROXY_CAPATH, request.trust->caDir.c_str());
    }
  }

  set(CURLOPT_HEADERFUNCTION, onHeaderLine);
  set(CURLOPT_HEADERDATA, &state);
  set(CURLOPT_WRITEFUNCTION, onBodyData);
  set(CURLOPT_WRITEDATA, &state);
  set(CURLOPT_PREREQFUNCTION, onBeforeRequest);
  set(CURLOPT_PREREQDATA, &state);
  // Not every TLS layer offers this hook; where it is missing only the overall limit applies.
  const CURLcode tlsHook = curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, onTlsSetup);
  if (tlsHook == CURLE_OK) set(CURLOPT_SSL_CTX_DATA, &state);
  // Only libcurl's texts tell how an HTTP/2 stream (so, over TLS) ended; they go to onDebugText
  // and are never printed.
  set(CURLOPT_DEBUGFUNCTION, onDebugText);
  set(CURLOPT_DEBUGDATA, &state);
  set(CURLOPT_VERBOSE, request.https ? 1L : 0L);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &state);
  set(CURLOPT_NOPROGRESS, 0L);
  return refused;
}

}  // namespace tollcaller::http
