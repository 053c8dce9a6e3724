// UTF-8 text: the one decoder and encoder of the program. Every place that
// measures, cuts, checks or repairs text by characters goes through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmoor::text {

// U+FFFD, the Unicode replacement character, as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One character of a UTF-8 text.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // its bytes; 0 when no valid sequence starts there
};

// The character whose sequence starts at text[i] (i < text.size()), or
// length 0 when the bytes there do not form a valid one: overlong forms,
// surrogates, values above U+10FFFF and sequences cut short are invalid.
Utf8Char decode_utf8(std::string_view text, std::size_t i);

// decode_utf8(text, i).length.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

bool is_valid_utf8(std::string_view text);

// `code_point` (a Unicode scalar value) appended as UTF-8.
void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(char32_t code_point);

// The first `max_chars` characters of `text` (code points; a byte that is not
// part of a valid UTF-8 sequence counts as one character). Never splits a
// UTF-8 sequence. This is what "{:.N}" means in the trace templates.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// `text` with every byte that is not part of a valid UTF-8 sequence replaced
// by kReplacementCharacter (one per byte, as terminal_safe does).
std::string valid_utf8(std::string_view text);

}  // namespace vexmoor::text
