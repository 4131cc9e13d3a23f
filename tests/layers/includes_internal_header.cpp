// Compiles only if the build lets a library reach a header that a folder it depends on keeps to
// itself: the transport sees the URL library's public header, not its internal syntax rules.
#include "url/url.h"
#include "url/rules.h"
