// A parsed URL's decoded parts in one line, so two parses can be compared and a difference
// shown. The raw forms (rawPath, rawFragment) are left out: they keep the escaping as written,
// which string() may change to the default one without changing what the part means.
#pragma once

#include <string>

#include "url/url.h"

namespace tollcaller::fuzz {

std::string partsOf(const url::Url& u);

// Whether the zone of an IPv6 literal host holds a non-ASCII byte. Such a host is accepted
// raw, but string() escapes the byte and an escaped zone admits only bytes that a host may
// hold raw, so its text does not parse again. The URL rules are meant to be that way; the
// client only shows such text, it never sends it.
bool zoneHasNonAscii(const url::Url& u);

}  // namespace tollcaller::fuzz
