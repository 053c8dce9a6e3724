// Connecting a client to the fake gateway, with time limits short enough
// that a fault shows as a failure rather than a hang.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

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

inline std::shared_ptr<Client> connect_to(FakeGateway& gateway,
                                          ClientOptions options = short_limits()) {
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

// A round trip: when it returns, everything the gateway sent before has
// been routed. Needs a gateway without a responder.
inline void sync(Client& client, FakeGateway& gateway) {
  auto answer = std::async(std::launch::async, [&] { return client.managed_accounts(); });
  ASSERT_EQ(gateway.next_request(), (Fields{"17", "1"}));
  gateway.send({"15", "1", "DU1234567"});
  ASSERT_TRUE(answer.get());
}

// The item taken, as the alternative T; a failure, the end or another
// alternative fails the test.
template <class T, class V>
T item_as(const Result<std::optional<V>>& taken) {
  if (!taken) {
    ADD_FAILURE() << "failure: " << taken.failure().text;
    return T{};
  }
  if (!*taken) {
    ADD_FAILURE() << "the stream ended";
    return T{};
  }
  if constexpr (std::is_same_v<T, V>) {
    return **taken;
  } else {
    const T* value = std::get_if<T>(&**taken);
    if (value == nullptr) {
      ADD_FAILURE() << "another item, index " << (*taken)->index();
      return T{};
    }
    return *value;
  }
}

}  // namespace tws::test
