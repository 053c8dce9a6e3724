// Text measured in terminal columns: what a frame's cells hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::cli::tui {

// The code point of a text that holds exactly one valid UTF-8 character.
std::optional<char32_t> single_code_point(std::string_view text);

// Columns the text takes on the terminal (wide characters count 2, combining
// marks 0, as the C library's wcwidth says under the session's locale; a
// character it does not know counts 1, as does a byte outside valid UTF-8).
std::size_t display_width(std::string_view text);

enum class Align { Left, Right };

// Exactly `width` columns: cut at a character boundary (a wide character
// that would straddle the end becomes a blank) or padded with blanks.
std::string fit(std::string_view text, std::size_t width, Align align = Align::Left);

}  // namespace vexmoor::cli::tui
