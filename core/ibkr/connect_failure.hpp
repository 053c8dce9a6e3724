// The text of a failed connection to TWS / IB Gateway, with a hint at the
// likely cause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexmoor::ibkr {

// The hint appended to the client's failure text: a rejected handshake, a
// gateway that is not running, or nothing when neither fits.
std::string_view connection_failure_hint(std::string_view failure_text);

// "Failed to connect to TWS/Gateway at {} (client_id={}): {}{}".
std::string connection_failure_text(std::string_view address, std::int32_t client_id,
                                    std::string_view failure_text);

}  // namespace vexmoor::ibkr
