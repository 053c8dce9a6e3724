// Small text helpers shared by the core modules; the UTF-8 ones are in
// vexmoor/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

#include "vexmoor/utf8.hpp"

namespace vexmoor::text {

// A text written as a double-quoted string with escapes: "a\"b".
std::string quoted(std::string_view text);

}  // namespace vexmoor::text
