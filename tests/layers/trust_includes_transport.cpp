// Compiles only if the build lets the trust library, which sits under the transport, reach a
// header of the transport.
#include "http/client.h"
#include "trust/trust.h"
