// The field formatting of the account reports. Widths count characters
// (code points), not display columns: fmt would give a CJK character two
// columns, which would shift the report's columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmoor::cli {

// Code points in `text`; a byte that is not part of a valid UTF-8 sequence
// counts as one.
std::size_t char_count(std::string_view text);

// `text` left-aligned ({:<N}) or right-aligned ({:>N}) in `width`
// characters; a longer text is kept whole. The text is often the server's,
// so it is made terminal_safe first (each replaced character still counts
// one).
std::string align_left(std::string_view text, std::size_t width);
std::string align_right(std::string_view text, std::size_t width);

// Fixed-point with `precision` decimals, rounded to nearest with ties to
// even on the exact binary value; every NaN prints as "NaN", infinities as
// "inf" and "-inf".
std::string fixed(double value, int precision);

// {:>N.P} of a float.
std::string right_fixed(double value, std::size_t width, int precision);

}  // namespace vexmoor::cli
