/* The versions of the libraries a release binary links, as the libraries themselves tell them:
 * linked in the build root against the same static archives as the binary, and run there (or
 * under the emulator), so the release notes never rely on what a package database says. */
#include <stdio.h>

#include <ares.h>
#include <curl/curl.h>
#include <gnu/libc-version.h>
#include <nghttp2/nghttp2.h>
#include <openssl/crypto.h>
#include <zlib.h>
#include <zstd.h>

int main(void) {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  const nghttp2_info* h2 = nghttp2_version(0);
  printf("libcurl %s\n", curl->version);
  printf("openssl %s\n", OpenSSL_version(OPENSSL_VERSION));
  printf("nghttp2 %s\n", h2->version_str);
  printf("c-ares %s\n", ares_version(NULL));
  printf("zlib %s\n", zlibVersion());
  printf("zstd %s\n", ZSTD_versionString());
  printf("glibc %s\n", gnu_get_libc_version());
  return 0;
}
