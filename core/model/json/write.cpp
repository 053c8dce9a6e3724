/*
 * Turns doubles and strings into JSON text. Both double functions catch non-finite values before
 * put_double, which takes the shortest digits from std::to_chars and lays them out again in plain
 * or exponent notation. Strings are copied in runs, broken where a byte needs an escape.
 * append_string puts a UTF-8 check in front of append_valid_string, which makes none itself.
 */
#include "model/json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/text.hpp"

namespace vexmoor::json {

namespace {

// Longest text: a sign, 17 digits, a point, "e-", three exponent digits.
constexpr std::size_t kDoubleTextSize = 32;

char* put(char* out, std::string_view text) {
  for (const char c : text) *out++ = c;
  return out;
}

char* put_zeros(char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

// Writes the text of a finite `value` at `out`; returns its end.
char* put_double(char* out, double value) {
  // Shortest digits in scientific form: [-]d[.ddd]e[+-]x.
  char sci[kDoubleTextSize];
  const char* const sci_end =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') *out++ = *p++;
  // A double's shortest round-trip form has at most 17 significant digits, so 20 places are
  // enough.
  char digits[20];
  int k = 0;  // number of significant digits
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  ++p;  // the 'e'
  if (*p == '+') ++p;
  int exponent = 0;
  std::from_chars(p, sci_end, exponent);
  const std::string_view all(digits, static_cast<std::size_t>(k));
  const int n = exponent + 1;  // position of the decimal point

  // The writer's thresholds: plain notation for 1e-5 < |x| < 1e15.
  constexpr int kMinExp = -4;
  constexpr int kMaxExp = 15;
  // Whole numbers: 1500 gives the digits 15 with n = 4, so two zeros and ".0" follow. Zero has k =
  // n = 1 and becomes 0.0.
  if (k <= n && n <= kMaxExp) {
    out = put_zeros(put(out, all), n - k);
    return put(out, ".0");
  }
  // The point falls inside the digits: 12.5 gives 125 with n = 2, split into 12 and 5.
  if (0 < n && n <= kMaxExp) {
    out = put(out, all.substr(0, static_cast<std::size_t>(n)));
    *out++ = '.';
    return put(out, all.substr(static_cast<std::size_t>(n)));
  }
  // Below one: 0.001 has n = -2, so two zeros stand between the point and the digit.
  if (kMinExp < n && n <= 0) {
    out = put_zeros(put(out, "0."), -n);
    return put(out, all);
  }
  *out++ = digits[0];
  if (k > 1) {
    *out++ = '.';
    out = put(out, all.substr(1));
  }
  const int shown = n - 1;
  out = put(out, shown < 0 ? "e-" : "e+");
  const int magnitude = std::abs(shown);
  // The exponent has at least two digits: 1e-05, but 1e-100.
  if (magnitude < 10) *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  char text[kDoubleTextSize];
  return std::string(text, put_double(text, value));
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[kDoubleTextSize];
  out.append(text, put_double(text, value));
}

bool append_string(std::string& out, std::string_view text) {
  // Checked before the opening quote is written, so a refused text leaves `out` as it was.
  if (!text::is_valid_utf8(text)) return false;
  append_valid_string(out, text);
  return true;
}

void append_valid_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes written as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay in the run unescaped.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

}  // namespace vexmoor::json
