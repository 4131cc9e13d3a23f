// The HTTP client of a run: one libcurl easy handle, reused for every request so that its
// connection cache carries the paid retry over the first request's connection, and the
// settings that live for the whole run (the time limit, the proxy choice read once).
#pragma once

#include <chrono>
#include <memory>

namespace tollcaller::http {

class ClientState;

class Client {
 public:
  // timeout: one deadline per exchange, from connecting through every redirect to the end of
  // the body.
  explicit Client(std::chrono::milliseconds timeout);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::chrono::milliseconds timeout() const noexcept { return timeout_; }
  // The handle, header list and once-per-process settings; for getResource only.
  ClientState& state();

 private:
  std::chrono::milliseconds timeout_;
  std::unique_ptr<ClientState> state_;
};

}  // namespace tollcaller::http
