/*
 * Checks each text against a small grammar by hand and leaves only accepted decimals to strtod,
 * which alone would also take leading blanks, hexadecimal and trailing characters. parse_float
 * removes the sign, tries the special words, then the decimal form, and puts the sign back last.
 */
#include "ibkr/float_text.hpp"

#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vexmoor::ibkr {

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the text is lowered, so word must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && is_digit(text[from + n])) ++n;
  return n;
}

// Digits with an optional point and exponent, nothing else.
bool is_decimal_number(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t integer_digits = count_digits(text, pos);
  pos += integer_digits;
  std::size_t fraction_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction_digits = count_digits(text, pos);
    pos += fraction_digits;
  }
  // "5." and ".5" pass with one digit each; "." and ".e3" stop here.
  if (integer_digits + fraction_digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent_digits = count_digits(text, pos);
    // Rejects "1e" and "1e+", which strtod would read as 1.
    if (exponent_digits == 0) return false;
    pos += exponent_digits;
  }
  return pos == text.size();
}

// strtod in the "C" locale, whatever locale the process has chosen.
double c_locale_strtod(const std::string& text) {
  // Made once and kept for the life of the process. Under a decimal-comma locale, plain strtod
  // would read "1.5" as 1.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::optional<double> parse_float(std::string_view text) {
  bool negative = false;
  // One sign at most: "--5" leaves "-5", which no branch below accepts.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double magnitude = 0.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    magnitude = HUGE_VAL;
  } else if (equals_ignoring_case(text, "nan")) {
    magnitude = std::nan("");
  } else if (is_decimal_number(text)) {
    magnitude = c_locale_strtod(std::string(text));
  } else {
    return std::nullopt;
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace vexmoor::ibkr
