// Compiles only if the build lets a library reach a header of a folder it does not depend on.
#include "text/quote.h"
#include "http/client.h"
