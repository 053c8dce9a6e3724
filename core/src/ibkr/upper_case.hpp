// Full Unicode upper-casing of UTF-8 text, independent of the locale.
#pragma once

#include <string>
#include <string_view>

namespace vexmoor::ibkr {

// Every character replaced by its full upper-case mapping (so "ß" becomes
// "SS"), without language-specific rules. Bytes that are not valid UTF-8
// pass through unchanged.
std::string to_upper_full(std::string_view text);

}  // namespace vexmoor::ibkr
