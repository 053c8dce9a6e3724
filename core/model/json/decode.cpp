#include "model/json/decode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "model/json/write.hpp"

namespace vexmoor::json {

// ---- Status ----------------------------------------------------------------

Status Status::failure(std::string message) {
  Status status;
  status.failure_ = std::make_unique<Failure>(Failure{std::move(message), {}});
  return status;
}

std::string Status::text() const {
  if (!failure_) return {};
  if (failure_->path.empty()) return failure_->message;
  return fmt::format("{} at {}", failure_->message, failure_->path);
}

namespace {
// Joins a new outer path component in front of the existing path.
void prepend(std::string& path, std::string outer) {
  if (!path.empty() && path.front() != '[') outer += '.';
  path.insert(0, outer);
}
}  // namespace

Status& Status::at_field(std::string_view key) {
  if (failure_) prepend(failure_->path, std::string(key));
  return *this;
}

Status& Status::at_index(std::size_t index) {
  if (failure_) prepend(failure_->path, fmt::format("[{}]", index));
  return *this;
}

// ---- Parser ----------------------------------------------------------------

namespace {
// The parser grows on demand; start small.
constexpr std::size_t kInitialCapacity = 64 * 1024;
}  // namespace

Parser::Parser() {
  // A failed allocation here is retried by parse().
  const simdjson::error_code error = parser_.allocate(kInitialCapacity, kMaxDepth);
  static_cast<void>(error);
}

Result<Element> Parser::parse(std::string_view text) {
  if (parser_.max_depth() != kMaxDepth || parser_.capacity() == 0) {
    if (const auto error = parser_.allocate(std::max(text.size(), kInitialCapacity), kMaxDepth)) {
      return Error::io(simdjson::error_message(error));
    }
  }
  Element root;
  if (const auto error = parse_nested(parser_, text.data(), text.size(), true, root)) {
    return Error::io(simdjson::error_message(error));
  }
  return root;
}

namespace {

// Levels of containers down to the deepest one, empty ones included.
std::size_t nesting(Element value) {
  std::size_t deepest = 0;
  switch (value.type()) {
    case simdjson::dom::element_type::ARRAY: {
      const simdjson::dom::array array = value.get_array().value_unsafe();
      for (Element item : array) deepest = std::max(deepest, nesting(item));
      return deepest + 1;
    }
    case simdjson::dom::element_type::OBJECT: {
      const simdjson::dom::object object = value.get_object().value_unsafe();
      for (const simdjson::dom::key_value_pair member : object)
        deepest = std::max(deepest, nesting(member.value));
      return deepest + 1;
    }
    default:
      return 0;
  }
}

}  // namespace

simdjson::error_code parse_nested(simdjson::dom::parser& parser, const char* data, std::size_t size,
                                  bool copy, Element& root) {
  const simdjson::error_code error = parser.parse(data, size, copy).get(root);
  if (error != simdjson::DEPTH_ERROR) return error;
  // kMaxDepth levels that hold something are allowed when the innermost
  // one holds a plain value: ask a parser allowing one level more, then
  // count every container (at most kMaxDepth + 1 levels, so recursion is
  // bounded).
  thread_local simdjson::dom::parser deeper;
  if (deeper.max_depth() != kMaxDepth + 1 || deeper.capacity() < size ||
      deeper.capacity() > std::max(size, std::size_t{16} << 20)) {
    if (const auto failed = deeper.allocate(std::max(size, kInitialCapacity), kMaxDepth + 1))
      return failed;
  }
  if (deeper.parse(data, size, copy).get(root) != simdjson::SUCCESS) return simdjson::DEPTH_ERROR;
  return nesting(root) > kMaxDepth ? simdjson::DEPTH_ERROR : simdjson::SUCCESS;
}

Parser& thread_parser() {
  thread_local Parser parser;
  return parser;
}

// ---- failure texts ---------------------------------------------------------

std::string describe(Element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::ARRAY:
      return "sequence";
    case element_type::OBJECT:
      return "map";
    case element_type::INT64:
    case element_type::UINT64:
      return fmt::format("integer `{}`", number_text(value));
    case element_type::DOUBLE:
      return fmt::format("floating point `{}`", number_text(value));
    case element_type::STRING:
      return "string " + text::quoted(value.get_string().value_unsafe());
    case element_type::BOOL:
      return value.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "value";
}

Status invalid_type(Element value, std::string_view expected) {
  return Status::failure(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

namespace detail {

Status integer_out_of_range(Element value, std::string_view expected) {
  return Status::failure(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

Status duplicate_field(std::string_view key) {
  return Status::failure(fmt::format("duplicate field `{}`", key));
}

Status missing_field(std::string_view key) {
  return Status::failure(fmt::format("missing field `{}`", key));
}

Status invalid_length(std::size_t length, std::string_view name, std::size_t fields) {
  return Status::failure(
      fmt::format("invalid length {}, expected struct {} with {} elements", length, name, fields));
}

}  // namespace detail

// ---- conversions -----------------------------------------------------------

namespace {

using value_t = nlohmann::json::value_t;

void fill_array(simdjson::dom::array array, nlohmann::json& out);
void fill_object(simdjson::dom::object object, nlohmann::json& out);

// Builds `value` where `construct` puts it: construct(arg) makes a JSON value
// from one constructor argument in its final place and returns it. Containers
// are made empty there and filled in place, so that no value is built aside
// and then moved.
template <class Construct>
void build_value(Element value, Construct&& construct) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::ARRAY:
      fill_array(value.get_array().value_unsafe(), construct(value_t::array));
      return;
    case element_type::OBJECT:
      fill_object(value.get_object().value_unsafe(), construct(value_t::object));
      return;
    case element_type::INT64:
      construct(value.get_int64().value_unsafe());
      return;
    case element_type::UINT64:
      construct(value.get_uint64().value_unsafe());
      return;
    case element_type::DOUBLE:
      construct(value.get_double().value_unsafe());
      return;
    case element_type::STRING:
      construct(value.get_string().value_unsafe());
      return;
    case element_type::BOOL:
      construct(value.get_bool().value_unsafe());
      return;
    case element_type::NULL_VALUE:
      break;
  }
  construct(nullptr);
}

void fill_array(simdjson::dom::array array, nlohmann::json& out) {
  auto& items = out.get_ref<nlohmann::json::array_t&>();
  items.reserve(array.size());
  for (Element item : array) {
    build_value(item, [&](auto arg) -> nlohmann::json& { return items.emplace_back(arg); });
  }
}

void fill_object(simdjson::dom::object object, nlohmann::json& out) {
  auto& members = out.get_ref<nlohmann::json::object_t&>();
  for (const simdjson::dom::key_value_pair member : object) {
    build_value(member.value, [&](auto arg) -> nlohmann::json& {
      // Members often come in ascending order; the hint makes that cheap.
      const std::size_t before = members.size();
      const auto slot =
          members.emplace_hint(members.end(), std::piecewise_construct,
                               std::forward_as_tuple(member.key), std::forward_as_tuple(arg));
      if (members.size() == before)
        slot->second = nlohmann::json(arg);  // a repeated key keeps its last value
      return slot->second;
    });
  }
}

}  // namespace

void assign_value(Element value, nlohmann::json& out) {
  build_value(value, [&](auto arg) -> nlohmann::json& {
    out = nlohmann::json(arg);
    return out;
  });
}

nlohmann::json to_value(Element value) {
  nlohmann::json out;
  assign_value(value, out);
  return out;
}

std::string number_text(Element number) {
  using simdjson::dom::element_type;
  switch (number.type()) {
    case element_type::INT64:
      return std::to_string(number.get_int64().value_unsafe());
    case element_type::UINT64:
      return std::to_string(number.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return format_double(number.get_double().value_unsafe());
    default:
      return compact_text(number);
  }
}

std::string compact_text(Element value) {
  // Strings and values read from simdjson are valid UTF-8, so dump cannot throw.
  return to_value(value).dump();
}

std::optional<Element> last_member(Element value, std::string_view key) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<Element> found;
  for (const simdjson::dom::key_value_pair member : object) {
    if (member.key == key) found = member.value;
  }
  return found;
}

namespace {
template <class Integer>
void assign_integer_text(Integer number, std::optional<std::string>& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.emplace(digits, static_cast<std::size_t>(end - digits));
}
}  // namespace

void assign_string_or_number(Element value, std::optional<std::string>& out) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::NULL_VALUE:
      out.reset();
      return;
    case element_type::STRING:
      out.emplace(value.get_string().value_unsafe());
      return;
    case element_type::INT64:
      assign_integer_text(value.get_int64().value_unsafe(), out);
      return;
    case element_type::UINT64:
      assign_integer_text(value.get_uint64().value_unsafe(), out);
      return;
    case element_type::DOUBLE:
      out = number_text(value);
      return;
    default:
      out = compact_text(value);
      return;
  }
}

std::optional<std::string> string_or_number(Element value) {
  std::optional<std::string> out;
  assign_string_or_number(value, out);
  return out;
}

// ---- text fields -----------------------------------------------------------

namespace {

// Reads an object's string members into `out`, sorted by name; a member of
// another kind fails when `strict`, else it is skipped.
Status read_text_fields(Element value, TextFields& out, bool strict) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return invalid_type(value, "a map");
  out.clear();
  out.reserve(object.size());
  bool ascending = true;
  for (const simdjson::dom::key_value_pair member : object) {
    std::string_view text;
    if (member.value.get_string().get(text) != simdjson::SUCCESS) {
      if (!strict) continue;
      return std::move(invalid_type(member.value, "a string").at_field(member.key));
    }
    if (!out.empty() && !(std::string_view(out.back().first) < member.key)) ascending = false;
    out.emplace_back(member.key, text);
  }
  // Names usually come in ascending order already.
  if (ascending) return {};
  // Stable, so that of a repeated name the last value ends its run.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].first == out[i].first) continue;
    if (kept != i) out[kept] = std::move(out[i]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
  return {};
}

}  // namespace

Status read_value(Element value, TextFields& out) { return read_text_fields(value, out, true); }

Status read_text_members(Element value, TextFields& out) {
  return read_text_fields(value, out, false);
}

std::optional<double> number_or_numeric_text(Element value) {
  if (auto number = nan_as_none(value)) return number;
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS || text.empty()) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  return number;
}

}  // namespace vexmoor::json
