// What the run's client keeps between its requests.
#pragma once

#include <optional>

#include <curl/curl.h>

#include "http/curl_handle.h"
#include "http/proxy_config.h"
#include "http/tls_trust.h"

namespace tollcaller::http {

class ClientState {
 public:
  CurlHandle handle;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // The environment is read once, at the first request, and kept for the rest of the process.
  const ProxyConfig& proxies() {
    if (!proxies_) proxies_.emplace(ProxyEnvironment::fromProcess());
    return *proxies_;
  }
  const TrustStore& trust() {
    if (!trust_) trust_ = TrustStore::fromProcess();
    return *trust_;
  }

 private:
  std::optional<ProxyConfig> proxies_;
  std::optional<TrustStore> trust_;
};

}  // namespace tollcaller::http
