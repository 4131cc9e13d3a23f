// Which TLS library libcurl runs on, asked once.
#pragma once

namespace tollcaller::http {

// Whether libcurl verifies with OpenSSL: the only TLS layer whose contexts and sessions the
// TLS hooks can hand to OpenSSL's functions, whose store the trust lookup can extend, and whose
// defaults the trust search replaces.
bool curlUsesOpenSsl() noexcept;

}  // namespace tollcaller::http
