#include "field_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tws::wire {

namespace {

constexpr double kUnsetDouble = std::numeric_limits<double>::max();

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view text, bool empty_is_zero) {
  if (text.empty()) return empty_is_zero ? std::optional<std::int64_t>(0) : std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Only the exponent tells overflow from underflow here.
    const auto e = text.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (underflow) return 0.0;
    return text.front() == '-' ? -kUnsetDouble : kUnsetDouble;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

void FieldReader::mark_bad(const char* problem) {
  if (ok_) problem_ = problem;
  ok_ = false;
}

bool FieldReader::require(std::size_t count) {
  if (remaining() < count) mark_bad("fewer fields than the layout needs");
  return ok_;
}

std::string_view FieldReader::view() {
  if (pos_ >= fields_.size()) {
    mark_bad("fewer fields than the layout needs");
    ++pos_;
    return {};
  }
  return fields_[pos_++];
}

void FieldReader::skip(std::size_t count) {
  if (remaining() < count) mark_bad("fewer fields than the layout needs");
  pos_ += count;
}

std::int64_t FieldReader::int64() {
  const auto value = parse_integer(view());
  if (!value) {
    mark_bad("an integer field holds something else");
    return 0;
  }
  return *value;
}

std::int32_t FieldReader::int32() {
  const std::int64_t value = int64();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    mark_bad("a 32-bit integer field is out of range");
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> FieldReader::int32_max() {
  const std::string_view text = view();
  if (text.empty()) return std::nullopt;
  const auto value = parse_integer(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    mark_bad("an integer field holds something else");
    return std::nullopt;
  }
  if (*value == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

bool FieldReader::boolean() { return int64() != 0; }

double FieldReader::decimal() {
  const std::string_view text = view();
  if (text.empty()) return 0.0;
  const auto value = parse_double(text);
  if (!value) {
    mark_bad("a number field holds something else");
    return 0.0;
  }
  return *value;
}

std::optional<double> FieldReader::decimal_max() {
  const std::string_view text = view();
  if (text.empty()) return std::nullopt;
  const auto value = parse_double(text);
  if (!value) {
    mark_bad("a number field holds something else");
    return std::nullopt;
  }
  if (*value == kUnsetDouble) return std::nullopt;
  return value;
}

std::optional<double> FieldReader::decimal_or_unset() {
  const double value = decimal();
  if (value == kUnsetDouble) return std::nullopt;
  return value;
}

double FieldReader::quantity() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::string_view text = view();
  std::string without_commas;
  if (text.find(',') != std::string_view::npos) {
    // Some gateways group digits; the commas carry no meaning.
    for (char c : text)
      if (c != ',') without_commas.push_back(c);
    text = without_commas;
  }
  if (text.empty()) return kNaN;
  const auto value = parse_double(text);
  if (!value) {
    mark_bad("a quantity field holds something else");
    return kNaN;
  }
  if (*value == kUnsetDouble || *value == 2147483647.0 || *value == 9223372036854775807.0)
    return kNaN;
  return *value;
}

}  // namespace tws::wire
