// The few places where OpenSSL 1.1, 3.0 and later spell the same thing differently.
#pragma once

#if TOLLCALLER_HAVE_OPENSSL
#include <cstdio>
#include <string>

#include <openssl/bio.h>
#include <openssl/opensslv.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace tollcaller::trust {

#if OPENSSL_VERSION_NUMBER >= 0x30000000L
using LookupName = const X509_NAME*;
#else
using LookupName = X509_NAME*;
#endif

// A file BIO over bytes already read: OpenSSL's PEM reader reads lines through the BIO's gets,
// and a file BIO's gets ends a line at a NUL byte where a memory BIO's does not, so the bytes
// are framed through the same kind of BIO that loading from a path uses.
BIO* fileBioOver(const std::string& text);

unsigned long subjectHash(LookupName name);

}  // namespace tollcaller::trust
#endif
