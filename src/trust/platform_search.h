// The platform's part of the trust search, used when neither SSL_CERT_FILE nor SSL_CERT_DIR is
// set.
//
// Linux (linux_search.cpp): the distributions keep a hashed folder, a bundle or both. Every
// hashed folder among /etc/ssl/certs and /etc/pki/tls/certs is trust, and so is the first bundle
// that exists among, in this order:
//   /etc/ssl/certs/ca-certificates.crt                 Debian, Ubuntu, Arch, Gentoo
//   /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem  Fedora, RHEL, CentOS
//   /etc/pki/tls/certs/ca-bundle.crt                   older Fedora and RHEL
//   /etc/ssl/ca-bundle.pem                             openSUSE
//   /etc/pki/tls/cacert.pem
//   /etc/ssl/cert.pem                                  Alpine
// as the distributions' own TLS clients read the folder and the bundle together. The folders
// answer first for a subject, the bundle only for what they lack (a CA appended to the bundle
// alone); the bundle is read at the first such subject, so a run the folders serve never reads
// it. Where the distribution made both from the same certificates, as they all do, that order
// changes no verdict.
//
// macOS (to come, macos_search.cpp): the system's trust is not a file but the Security
// framework's evaluation. The seam is the verification itself rather than a store: attach()
// would install SSL_CTX_set_cert_verify_callback, and the callback would hand the peer's chain
// (X509_STORE_CTX_get0_untrusted, each certificate as DER in a SecCertificateRef from
// SecCertificateCreateWithData) to SecTrustCreateWithCertificates with the policy from
// SecPolicyCreateSSL(true, host), evaluate it with SecTrustEvaluateWithError and return its
// verdict, its CFError's description becoming the verification reason. SSL_CERT_FILE and
// SSL_CERT_DIR keep their meaning there and still come first. The search below then returns
// Sources with neither a bundle nor folders and a flag asking attach() for that callback.
#pragma once

#include <string>

#include "base/error.h"
#include "trust/trust.h"

namespace tollcaller::trust {

// The system's trust under `root` (empty for the real system); an error when there is none.
base::Result<Sources> platformSources(const std::string& root);

}  // namespace tollcaller::trust
