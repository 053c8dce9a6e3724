// Connecting a client to the fake gateway, with time limits short enough
// that a fault shows as a failure rather than a hang.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "fake_gateway.hpp"
#include "tws/client.hpp"

namespace tws::test {

inline ClientOptions short_limits() {
  ClientOptions options;
  options.handshake_timeout = std::chrono::seconds(5);
  options.answer_timeout = std::chrono::seconds(5);
  options.cancel_timeout = std::chrono::seconds(5);
  options.write_timeout = std::chrono::seconds(5);
  return options;
}

inline std::shared_ptr<Client> connect_to(FakeGateway& gateway, ClientOptions options = short_limits()) {
  auto client = Client::connect(gateway.address(), 2001, options);
  if (!client) {
    ADD_FAILURE() << "connect failed: " << client.failure().text;
    return nullptr;
  }
  return *client;
}

// The value of a result; a failure ends the test (GoogleTest reports the
// exception with the failure's text).
template <class T>
T value_of(Result<T> result) {
  if (!result) throw std::runtime_error("unexpected failure: " + result.failure().text);
  return std::move(*result);
}

}  // namespace tws::test
