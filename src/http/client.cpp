/*
 * Owns the run's ClientState from construction on and hands it out through state().
 */
#include "http/client.h"

#include "http/client_state.h"

namespace tollcaller::http {

Client::Client(std::chrono::milliseconds timeout)
    : timeout_(timeout), state_(std::make_unique<ClientState>()) {}

Client::~Client() = default;

ClientState& Client::state() { return *state_; }

}  // namespace tollcaller::http
