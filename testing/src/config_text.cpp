/*
 * Formats a small broker configuration for ibkr as text, with the gateway address on the given
 * loopback port.
 */
#include "vexmoor/testsupport/config_text.hpp"

#include <fmt/format.h>

namespace vexmoor::testsupport {

std::string ibkr_config_text(std::uint16_t port) {
  return fmt::format(
      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://ibkr.example\"\ngateway_address = "
      "\"127.0.0.1:{}\"\n",
      port);
}

}  // namespace vexmoor::testsupport
