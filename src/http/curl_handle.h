// The one owner of a libcurl easy handle, of the multi stack it runs on and of the header lists
// the handle points at. Both handles outlive many transfers (the stack's connection cache is what
// lets a second request ride the first one's connection); the header lists are replaced before each
// transfer (applyRequestOptions hands them to libcurl).
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace tollcaller::http {

class CurlHandle {
 public:
  CurlHandle();
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  // Null when libcurl could not allocate a handle, or was not started (startError).
  CURL* get() const noexcept { return curl_; }
  // The stack the handle's transfers run on, which keeps the connections between them; null
  // when get() is.
  CURLM* multi() const noexcept { return multi_; }
  // Why libcurl was not started: the environment names a TLS configuration it would block on.
  const base::MaybeError& startError() const noexcept;
  // Takes ownership of the list libcurl was just given as CURLOPT_HTTPHEADER; the previous list
  // is freed.
  void keepHeaders(curl_slist* list) noexcept;
  // The same for CURLOPT_PROXYHEADER, the fields meant for a proxy (null: none).
  void keepProxyHeaders(curl_slist* list) noexcept;

 private:
  CURL* curl_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* proxyHeaders_ = nullptr;
};

}  // namespace tollcaller::http
