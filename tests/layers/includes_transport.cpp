// Compiles only if the build lets a library reach a header of a folder it does not depend on.
#include "http/client.h"
#include "text/quote.h"
