// Compiles only if the build lets a library reach a header that a folder it depends on keeps to
// itself: the transport sees the URL library's public header,
#include "url/url.h"
// but not its internal syntax rules.
#include "url/rules.h"
