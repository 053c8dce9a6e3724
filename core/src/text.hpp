// Small text helpers shared by the core modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmoor::text {

bool is_valid_utf8(std::string_view text);

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes
// there do not form one (overlong forms, surrogates and values above
// U+10FFFF are invalid).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The first `max_chars` characters of `text` (code points; a byte that is not
// part of a valid UTF-8 sequence counts as one character). Never splits a
// UTF-8 sequence. This is what "{:.N}" means in the trace templates.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// A text written as a double-quoted string with escapes: "a\"b".
std::string quoted(std::string_view text);

}  // namespace vexmoor::text
