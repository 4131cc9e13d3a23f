// How many times one request of an exchange has gone out. libcurl sends a request again by
// itself in several cases (a reused connection that died, a refused HTTP/2 stream, a downgrade to
// HTTP/1.1), and not the same ones in every version; every send, its own included, passes
// through admitSend first, so the count is the client's.
#pragma once

namespace tollcaller::http {

// A request goes out once, and once more only when the server said it never processed it.
inline constexpr int maxSends = 2;

// Why the server said the last send was never processed, if it did.
enum class Refusal {
  None,
  Goaway,          // GOAWAY whose last stream is below the request's
  RefusedStream,   // RST_STREAM(REFUSED_STREAM)
  Http11Required,  // RST_STREAM(HTTP_1_1_REQUIRED) before any byte of an answer
};

struct AttemptCount {
  int sent = 0;
};

// Whether another send may go out now, counted when it may: the first always, the second only
// after a refusal that came before any byte of the response.
bool admitSend(AttemptCount& count, Refusal lastRefusal, bool responseStarted);

}  // namespace tollcaller::http
