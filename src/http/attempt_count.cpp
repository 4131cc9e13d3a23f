/*
 * Admits the first send of a request always, and a second only after a refusal that came before
 * any response byte.
 */
#include "http/attempt_count.h"

namespace tollcaller::http {

bool admitSend(AttemptCount& count, Refusal lastRefusal, bool responseStarted) {
  const bool admitted = count.sent == 0 ||
                        (count.sent < maxSends && lastRefusal != Refusal::None && !responseStarted);
  if (admitted) ++count.sent;
  return admitted;
}

}  // namespace tollcaller::http
