#include "field_cursor.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vexmoor::tws_sim {

namespace {

// The broker clients write the unset double in three spellings; all of them
// parse to at least this.
constexpr double kUnsetDoubleFloor = 1.797693e308;
constexpr std::int64_t kUnsetInt = 2147483647;

[[noreturn]] void unreadable(const std::string& what) {
  throw DecodeError(RequestProblem::Unreadable, what);
}

bool is_decimal_text(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == text.size();
}

}  // namespace

std::optional<std::int64_t> parse_int(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<double> parse_double(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

FieldCursor::FieldCursor(const std::vector<std::string>& raw, ordered_json& out)
    : raw_(raw), target_(&out) {}

const std::string& FieldCursor::take(const char* name) {
  if (at_end())
    unreadable(std::string("missing field ") + name + " (field " + std::to_string(next_) + ")");
  return raw_[next_++];
}

std::string FieldCursor::str(const char* name) {
  const std::string& text = take(name);
  (*target_)[name] = text;
  return text;
}

std::int64_t FieldCursor::integer(const char* name) {
  const std::string& text = take(name);
  std::int64_t value = 0;
  if (!text.empty()) {
    const auto parsed = parse_int(text);
    if (!parsed) unreadable(std::string("field ") + name + " is not an integer: \"" + text + "\"");
    value = *parsed;
  }
  (*target_)[name] = value;
  return value;
}

std::optional<std::int64_t> FieldCursor::int_max(const char* name) {
  const std::string& text = take(name);
  std::optional<std::int64_t> value;
  if (!text.empty()) {
    value = parse_int(text);
    if (!value) unreadable(std::string("field ") + name + " is not an integer: \"" + text + "\"");
    if (*value == kUnsetInt) value.reset();
  }
  if (value) {
    (*target_)[name] = *value;
  } else {
    (*target_)[name] = nullptr;
  }
  return value;
}

double FieldCursor::dbl(const char* name) {
  const std::string& text = take(name);
  double value = 0;
  if (!text.empty()) {
    const auto parsed = parse_double(text);
    if (!parsed) unreadable(std::string("field ") + name + " is not a number: \"" + text + "\"");
    value = *parsed;
  }
  (*target_)[name] = value;
  return value;
}

std::optional<double> FieldCursor::dbl_max(const char* name) {
  const std::string& text = take(name);
  std::optional<double> value;
  if (!text.empty()) {
    value = parse_double(text);
    if (!value) unreadable(std::string("field ") + name + " is not a number: \"" + text + "\"");
    // Infinity is a value (PEG BEST offsets), not the unset marker.
    if (std::isfinite(*value) && *value >= kUnsetDoubleFloor) value.reset();
  }
  if (value) {
    (*target_)[name] = *value;
  } else {
    (*target_)[name] = nullptr;
  }
  return value;
}

bool FieldCursor::boolean(const char* name) {
  const std::string& text = take(name);
  bool value = false;
  if (!text.empty()) {
    const auto parsed = parse_int(text);
    if (!parsed) unreadable(std::string("field ") + name + " is not a boolean: \"" + text + "\"");
    value = *parsed != 0;
  }
  (*target_)[name] = value;
  return value;
}

std::optional<double> FieldCursor::decimal(const char* name) {
  const std::string& text = take(name);
  std::optional<double> value;
  if (!text.empty()) {
    if (!is_decimal_text(text))
      unreadable(std::string("field ") + name + " is not a decimal: \"" + text + "\"");
    value = parse_double(text);
  }
  if (value) {
    (*target_)[name] = *value;
  } else {
    (*target_)[name] = nullptr;
  }
  return value;
}

std::int64_t FieldCursor::version(std::int64_t expected) {
  if (at_end()) unreadable("missing field version");
  const std::string& text = raw_[next_++];
  const auto parsed = parse_int(text);
  if (!parsed) unreadable("field version is not an integer: \"" + text + "\"");
  version_ = *parsed;
  if (*parsed != expected) {
    throw DecodeError(RequestProblem::Invalid,
                      "version " + std::to_string(expected) + " expected, got " + text);
  }
  return *parsed;
}

std::int64_t FieldCursor::version_one_of(std::int64_t first, std::int64_t second) {
  if (at_end()) unreadable("missing field version");
  const std::string& text = raw_[next_];
  const auto parsed = parse_int(text);
  return version(parsed && *parsed == second ? second : first);
}

std::int64_t FieldCursor::request_id(const char* name) {
  const std::int64_t value = integer(name);
  error_id_ = value;
  return value;
}

void FieldCursor::expect_end() const {
  if (!at_end()) {
    unreadable(std::to_string(raw_.size() - next_) + " unexpected trailing field(s) from field " +
               std::to_string(next_));
  }
}

}  // namespace vexmoor::tws_sim
