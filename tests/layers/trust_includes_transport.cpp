// Compiles only if the build lets the trust library, which sits under the transport, reach a
// header of the transport.
#include "trust/trust.h"
#include "http/client.h"
