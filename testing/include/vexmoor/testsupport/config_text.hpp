// Configuration files for the built program against a simulator on
// 127.0.0.1.
#pragma once

#include <cstdint>
#include <string>

namespace vexmoor::testsupport {

// The [broker] section for a TWS gateway at 127.0.0.1:`port`; a test adds
// its own sections after it.
std::string ibkr_config_text(std::uint16_t port);

}  // namespace vexmoor::testsupport
