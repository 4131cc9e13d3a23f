// A tiny HTTP server on 127.0.0.1 for transport tests: each accepted connection gets the
// request head read and then whatever the test's script does with the socket. It stops when
// destroyed, and its accept loop gives up by itself after a bounded lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tollcaller::testing {

class LoopbackServer {
 public:
  // serve(fd, n) runs for the n-th request (from 0) after its head has been read; it returns
  // whether the connection should be kept for another request.
  using Script = std::function<bool(int fd, int n)>;

  explicit LoopbackServer(Script serve, std::chrono::seconds lifetime = std::chrono::seconds(30));
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const noexcept { return port_; }
  std::string url(const std::string& path = "/") const;
  int requests() const noexcept { return requests_.load(); }

  // Helpers for scripts.
  static void send(int fd, const std::string& bytes);
  // Sleeps in small steps so that a stopping server is not held up.
  void pause(std::chrono::milliseconds how_long) const;

 private:
  void acceptLoop(std::chrono::seconds lifetime);
  void serveConnection(int fd);

  Script serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace tollcaller::testing
