// Where certificate trust comes from. SSL_CERT_FILE (a bundle) and SSL_CERT_DIR (hashed
// directories, ':'-separated) name it when either is set; otherwise the system's trust is
// looked for in one fixed order that covers the common distributions:
//   1. the hashed folder /etc/ssl/certs, else the bundle /etc/ssl/certs/ca-certificates.crt
//   2. /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem
//   3. /etc/pki/tls/certs/ca-bundle.crt
//   4. /etc/ssl/ca-bundle.pem
//   5. /etc/pki/tls/cacert.pem
//   6. /etc/ssl/cert.pem
// The search runs only where libcurl verifies with OpenSSL; another TLS layer keeps its own
// defaults. When nothing is found, `found` is false and every TLS connection must be refused:
// verification itself is always on, nothing here can turn it off.
//
// A bundle is not handed to OpenSSL whole (it would decode every certificate before the first
// handshake): the TLS setup hook gives the connection's store a lookup that finds issuers by
// subject in an index of the bundle and decodes only those. The certificates a handshake can
// reach, and so its verdict, are the same as with the whole bundle loaded.
#pragma once

#include <memory>
#include <string>

namespace tollcaller::http {

class BundleLookup;

struct TrustStore {
  std::string caFile;  // a bundle for libcurl to load; empty: none
  std::string caDir;   // hashed folders for libcurl; empty: none
  // The bundle read issuer by issuer through the TLS setup hook, instead of caFile.
  std::shared_ptr<BundleLookup> lazyFile;
  // False: no trust anywhere; a TLS connection must fail before anything is sent.
  bool found = true;
  // False where libcurl runs on another TLS layer: its own defaults apply, none of the above.
  bool chosenHere = false;

  static TrustStore fromProcess();
  // The choice for these variable values (null: unset), with `root` standing before every
  // system path (empty for the real system). `lazy` allows the lookup through the hook.
  static TrustStore choose(const char* certFile, const char* certDir, const std::string& root,
                           bool lazy);
};

// The error cause when `found` is false.
inline constexpr char noTrustStore[] =
    "SSL certificate problem: no trust store found (looked in /etc/ssl/certs and the usual "
    "bundle paths); set SSL_CERT_FILE to a bundle of trusted CA certificates";

// Called from the TLS setup hook with libcurl's SSL_CTX: gives its store the bundle lookup when
// there is one. False when the bundle cannot be read as it could when the lookup was chosen.
bool attachTrust(void* sslContext, const TrustStore* trust) noexcept;

}  // namespace tollcaller::http
