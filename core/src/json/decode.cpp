#include "json/decode.hpp"

#include <fmt/format.h>

#include "json/write.hpp"
#include "text.hpp"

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
  if (const auto error = parser_.parse(text.data(), text.size(), true).get(root)) {
    return Error::io(simdjson::error_message(error));
  }
  return root;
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

nlohmann::json to_value(Element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      const simdjson::dom::array array = value.get_array().value_unsafe();
      for (Element item : array) out.push_back(to_value(item));
      return out;
    }
    case element_type::OBJECT: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      const simdjson::dom::object object = value.get_object().value_unsafe();
      for (const simdjson::dom::key_value_pair member : object) {
        // Members often come in ascending order; the hint makes that cheap.
        members.insert_or_assign(members.end(), std::string(member.key), to_value(member.value));
      }
      return out;
    }
    case element_type::INT64:
      return value.get_int64().value_unsafe();
    case element_type::UINT64:
      return value.get_uint64().value_unsafe();
    case element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    case element_type::BOOL:
      return value.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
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

std::optional<std::string> string_or_number(Element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::NULL_VALUE:
      return std::nullopt;
    case element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return number_text(value);
    default:
      return compact_text(value);
  }
}

// ---- text map --------------------------------------------------------------

Status read_value(Element value, std::map<std::string, std::string>& out) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return invalid_type(value, "a map");
  out.clear();
  for (const simdjson::dom::key_value_pair member : object) {
    std::string_view text;
    if (member.value.get_string().get(text) != simdjson::SUCCESS) {
      return std::move(invalid_type(member.value, "a string").at_field(member.key));
    }
    // Keys often come in ascending order, which the end hint makes cheap.
    const std::size_t before = out.size();
    const auto entry = out.emplace_hint(out.end(), member.key, text);
    if (out.size() == before) entry->second.assign(text);  // a repeated key keeps its last value
  }
  return {};
}

}  // namespace vexmoor::json
