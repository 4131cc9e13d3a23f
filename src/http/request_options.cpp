#include "http/request_options.h"

#include <cstring>
#include <string>
#include <utility>

#include "http/callbacks.h"
#include "http/failure_texts.h"

namespace tollcaller::http {
namespace {

constexpr char userAgentPrefix[] = "User-Agent: ";
constexpr long receiveBufferBytes = 512L * 1024;

// "libcurl refused CURLOPT_<name>: <reason>", with the option's number where this libcurl
// cannot name it.
base::Error refusal(CURLoption option, CURLcode rc) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  const std::string name = known != nullptr && known->name != nullptr
                               ? std::string("CURLOPT_") + known->name
                               : "option " + std::to_string(static_cast<int>(option));
  return base::Error("libcurl refused " + name + ": " + curl_easy_strerror(rc));
}

// Sets options on one handle. Every option is set even after one is refused; the first refusal
// is the one reported.
class Options {
 public:
  explicit Options(CURL* c) noexcept : c_(c) {}

  template <class T>
  void set(CURLoption option, T value) {
    record(option, curl_easy_setopt(c_, option, value));
  }
  // An option this libcurl may lack, in which case there is nothing to set.
  template <class T>
  void setIfKnown(CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(c_, option, value);
    if (rc != CURLE_UNKNOWN_OPTION && rc != CURLE_NOT_BUILT_IN) record(option, rc);
  }
  // Whether libcurl took it; a refusal is no failure of the transfer.
  template <class T>
  bool tryToSet(CURLoption option, T value) noexcept {
    return curl_easy_setopt(c_, option, value) == CURLE_OK;
  }
  base::MaybeError& refused() noexcept { return refused_; }

 private:
  void record(CURLoption option, CURLcode rc) {
    if (rc != CURLE_OK && !refused_) refused_ = refusal(option, rc);
  }

  CURL* c_;
  base::MaybeError refused_;
};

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

// The header lists go to libcurl before the handle frees the ones they replace.
base::MaybeError setHeaderLists(Options& o, CurlHandle& handle, const OutgoingRequest& request,
                                TransferState& state) {
  curl_slist* headers = buildHeaderList(request, state);
  if (headers == nullptr) return base::Error("no memory for the request's header list");
  (void)o.tryToSet(CURLOPT_HTTPHEADER, headers);
  handle.keepHeaders(headers);
  // libcurl adds "Proxy-Connection: Keep-Alive" to requests through a proxy, CONNECT
  // included, unless the field is named among the proxy's fields; an empty value names it and
  // sends nothing, so a proxy sees only the fields of the request itself.
  curl_slist* proxyHeaders = nullptr;
  if (!request.proxy.empty()) {
    proxyHeaders = curl_slist_append(nullptr, "Proxy-Connection:");
    if (proxyHeaders == nullptr) return base::Error("no memory for the proxy's header list");
  }
  (void)o.tryToSet(CURLOPT_PROXYHEADER, proxyHeaders);
  handle.keepProxyHeaders(proxyHeaders);
  return std::nullopt;
}

void setTarget(Options& o, const OutgoingRequest& request) {
  o.set(CURLOPT_URL, request.target.c_str());
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_HTTPGET, 1L);
  // Redirects are followed by our own policy, which decides what travels to the next host.
  o.set(CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as our URL rules wrote it; libcurl must not squash dot segments.
  o.set(CURLOPT_PATH_AS_IS, 1L);
  // Plain HTTP is always HTTP/1.1; over TLS, ALPN offers h2 then http/1.1.
  o.set(CURLOPT_HTTP_VERSION, request.https ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
}

void setProxy(Options& o, const OutgoingRequest& request) {
  // An explicit answer, so libcurl never consults the proxy variables itself ("" = direct),
  // and an empty exemption list, so it does not read NO_PROXY or no_proxy behind our choice.
  o.set(CURLOPT_PROXY, request.proxy.c_str());
  o.set(CURLOPT_NOPROXY, "");
  o.set(CURLOPT_PROXYUSERNAME, request.proxyCredentials ? request.proxyUser.c_str() : nullptr);
  o.set(CURLOPT_PROXYPASSWORD, request.proxyCredentials ? request.proxyPassword.c_str() : nullptr);
  // Credentials come from the URL only, never from a .netrc file in the home folder. A libcurl
  // built without .netrc support does not know the option, and has nothing to ignore.
  o.setIfKnown(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void setTransport(Options& o, const OutgoingRequest& request) {
  o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLeft.count()));
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_TCP_KEEPALIVE, 1L);
  o.set(CURLOPT_BUFFERSIZE, receiveBufferBytes);
  // We ask for gzip ourselves and undo only gzip; any other coding reaches the caller as sent.
  o.set(CURLOPT_ACCEPT_ENCODING, nullptr);
  o.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  o.set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  o.set(CURLOPT_IGNORE_CONTENT_LENGTH, 0L);  // see onBeforeRequest
}

void setTls(Options& o, const TrustStore* trust) {
  // Certificate verification has no switch: always the chain and the host name.
  o.set(CURLOPT_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  o.set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  o.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (trust == nullptr) return;
  const char* file = trust->caFile.empty() ? nullptr : trust->caFile.c_str();
  const char* dir = trust->caDir.empty() ? nullptr : trust->caDir.c_str();
  // What was found here is the whole trust: libcurl's compiled-in defaults never add to it.
  // Otherwise a file or folder named adds to them.
  if (trust->chosenHere || file != nullptr) {
    o.set(CURLOPT_CAINFO, file);
    o.set(CURLOPT_PROXY_CAINFO, file);
  }
  if (trust->chosenHere || dir != nullptr) {
    o.set(CURLOPT_CAPATH, dir);
    o.set(CURLOPT_PROXY_CAPATH, dir);
  }
}

void setCallbacks(Options& o, bool https, TransferState& state) {
  o.set(CURLOPT_HEADERFUNCTION, onHeaderLine);
  o.set(CURLOPT_HEADERDATA, &state);
  o.set(CURLOPT_WRITEFUNCTION, onBodyData);
  o.set(CURLOPT_WRITEDATA, &state);
  o.set(CURLOPT_PREREQFUNCTION, onBeforeRequest);
  o.set(CURLOPT_PREREQDATA, &state);
  // Not every TLS layer offers this hook; where it is missing only the overall limit applies.
  if (o.tryToSet(CURLOPT_SSL_CTX_FUNCTION, onTlsSetup)) o.set(CURLOPT_SSL_CTX_DATA, &state);
  // Only libcurl's texts tell how an HTTP/2 stream (so, over TLS) ended; they go to onDebugText
  // and are never printed.
  o.set(CURLOPT_DEBUGFUNCTION, onDebugText);
  o.set(CURLOPT_DEBUGDATA, &state);
  o.set(CURLOPT_VERBOSE, https ? 1L : 0L);
  o.set(CURLOPT_XFERINFOFUNCTION, onProgress);
  o.set(CURLOPT_XFERINFODATA, &state);
  o.set(CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

base::MaybeError applyRequestOptions(CurlHandle& handle, const OutgoingRequest& request,
                                     TransferState& state, char* errorBuffer) {
  Options o(handle.get());
  if (base::MaybeError err = setHeaderLists(o, handle, request, state)) return err;
  o.set(CURLOPT_ERRORBUFFER, errorBuffer);
  setTarget(o, request);
  setProxy(o, request);
  setTransport(o, request);
  setTls(o, request.trust);
  state.trust = request.trust;
  state.peer = connectionPeer(request);
  setCallbacks(o, request.https, state);
  return std::move(o.refused());
}

void readStreamsToTheirEnd(CURL* curl, bool http2) noexcept {
  (void)curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, http2 ? 1L : 0L);
}

void detachDebugOutput(CURL* curl) noexcept {
  (void)curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  (void)curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
}

}  // namespace tollcaller::http
