#include "http/curl_handle.h"

namespace tollcaller::http {
namespace {

// libcurl's global set-up is not thread-safe and must precede the first handle; a function-local
// static runs it exactly once, and only in runs that make a request.
void initLibcurlOnce() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

}  // namespace

CurlHandle::CurlHandle() {
  initLibcurlOnce();
  curl_ = curl_easy_init();
}

CurlHandle::~CurlHandle() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  curl_slist_free_all(headers_);
}

void CurlHandle::setHeaders(curl_slist* list) noexcept {
  if (curl_ != nullptr) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(headers_);
  headers_ = list;
}

}  // namespace tollcaller::http
