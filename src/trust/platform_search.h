// The platform's part of trust, used when neither SSL_CERT_FILE nor SSL_CERT_DIR is set: where
// the system keeps it (platformSources) and how a TLS context is given it (platformAttach).
// CMake compiles one implementation per platform.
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
// A bundle that exists but cannot be used (not a regular file, unreadable, above the size
// bound, refused by whole loading) is an error, as the system's own tools fail on it; only a
// missing one is passed over. The attach is the OpenSSL store with the bundle first and the
// folders for the subjects it lacks (store_attach.h), as the distributions' own TLS clients
// read them.
//
// macOS (macos_search.cpp, compiled instead of linux_search.cpp): for now /etc/ssl/cert.pem
// through attachToStore. To come: the system's trust is not a file but the Security framework's
// evaluation. platformSources will return Sources with neither a bundle nor folders, and
// platformAttach, in place of attachToStore, will install SSL_CTX_set_cert_verify_callback: the
// callback hands the peer's chain (X509_STORE_CTX_get0_untrusted, each certificate as DER in a
// SecCertificateRef from SecCertificateCreateWithData) to SecTrustCreateWithCertificates with the
// TLS server policy from SecPolicyCreateSSL(true, host), which checks the host name too, evaluates
// it with SecTrustEvaluateWithError and returns its verdict, the CFError's description becoming the
// verification reason. SSL_CERT_FILE and SSL_CERT_DIR keep their meaning there and still come
// first, through attachToStore.
#pragma once

#include <string>

#include "base/error.h"
#include "trust/trust.h"

namespace tollcaller::trust {

class BundleIndex;

// The system's trust under `root` (empty for the real system); an error when there is none or
// its bundle cannot be used.
base::Result<Sources> platformSources(const std::string& root);

// Gives an OpenSSL SSL_CTX the system's trust; `bundle` is the index of sources.bundle, read
// before (null when there is none).
base::MaybeError platformAttach(void* sslContext, const Sources& sources, BundleIndex* bundle);

}  // namespace tollcaller::trust
