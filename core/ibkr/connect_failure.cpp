/*
 * Builds the message for a failed connection by looking for known phrases in the client's failure
 * text and appending the hint that fits.
 */
#include "ibkr/connect_failure.hpp"

#include <fmt/format.h>

namespace vexmoor::ibkr {

std::string_view connection_failure_hint(std::string_view failure_text) {
  const auto contains = [&](std::string_view part) {
    return failure_text.find(part) != std::string_view::npos;
  };
  // The match is case-sensitive, so a reworded failure text loses its hint without any error.
  if (contains("fill whole buffer") || contains("connection reset")) {
    return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or "
           "handshake "
           "failed). Check that TWS is running and API connections are enabled.";
  }
  if (contains("Connection refused") || contains("No connection")) {
    return " \u2014 is TWS/Gateway running and accepting API connections?";
  }
  // An empty hint ends the message at the failure text; the hints bring their own leading blank.
  return {};
}

std::string connection_failure_text(std::string_view address, std::int32_t client_id,
                                    std::string_view failure_text) {
  return fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                     client_id, failure_text, connection_failure_hint(failure_text));
}

}  // namespace vexmoor::ibkr
