// Strict JSON decoding on simdjson's DOM, shared by the domain records and the
// DXtrade wire records.
//
// Rules every reader follows:
//   - a field whose value is null is absent; a missing key leaves the field as
//     it was (absent for a default-constructed record);
//   - a value of another JSON kind fails the whole record;
//   - keys a record does not know are ignored; a known key given twice fails.
//
// A record describes its fields once, key beside reader:
//
//   inline constexpr json::Field<Leg> kLegFields[] = {
//       {"instrument", json::field_plain<&Leg::instrument>},
//       {"price", json::field_nan_as_none<&Leg::price>},
//   };
//   inline constexpr json::RecordSpec<Leg> kLeg{"Leg", kLegFields};
//   json::Status read_value(json::Element e, Leg& out) { return json::read_record(e, kLeg, out); }
//
// read_value of a record is found by argument-dependent lookup, so declare it
// in the record's own namespace; lists and optional fields of that record then
// work through the generic readers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "vexmoor/error.hpp"

namespace vexmoor::json {

using Element = simdjson::dom::element;

// Nesting deeper than this fails the parse (128 levels fail).
inline constexpr std::size_t kMaxDepth = 127;

// Outcome of one decoding step: success, or a failure with a description and
// the path of the field where it happened ("legs[0].quantity"). Success costs
// one null pointer.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message);

  bool ok() const { return failure_ == nullptr; }
  explicit operator bool() const { return ok(); }

  // "invalid type: string \"NaN\", expected f64 at legs[0].quantity"
  std::string text() const;
  Error error() const { return Error::io(text()); }

  // Prefix the failure's path with a field name or an array index (no-op on
  // success), for callers walking nested values.
  Status& at_field(std::string_view key);
  Status& at_index(std::size_t index);

 private:
  struct Failure {
    std::string message;
    std::string path;
  };
  std::unique_ptr<Failure> failure_;
};

// Owns a simdjson DOM parser set up with the depth limit. Reuse one per
// thread: buffers grow to the largest document seen and are kept.
class Parser {
 public:
  Parser();

  // The root of `text`. Trailing content after the value fails. The element
  // (and everything reached from it) is valid until this parser parses again
  // or is destroyed. Failure: Error::io with simdjson's description.
  Result<Element> parse(std::string_view text);

 private:
  simdjson::dom::parser parser_;
};

// A parser private to the calling thread, for decode_json. Elements it
// returned are invalidated by the next parse on the same thread.
Parser& thread_parser();

// ---- failure texts ---------------------------------------------------------

// What a value is, for messages: string "x", integer `5`, floating point
// `1.5`, boolean `true`, null, sequence, map.
std::string describe(Element value);
// "invalid type: <describe(value)>, expected <expected>"
Status invalid_type(Element value, std::string_view expected);

// ---- conversions that never fail -------------------------------------------

// The value as parsed, objects with their members in sorted order (a key
// given twice keeps its last value).
nlohmann::json to_value(Element value);
// A number as the JSON writer prints it: 12345, 1.5, 1500.0 (for 1.5e3).
std::string number_text(Element number);
// Compact JSON text of any value.
std::string compact_text(Element value);

// Lenient float: a JSON number (integers converted); anything else absent.
std::optional<double> nan_as_none(Element value);
// Lenient text: a string as is, a number as number_text, null absent, a
// boolean, array or object as its compact JSON text.
std::optional<std::string> string_or_number(Element value);

// ---- strict value readers (null fails, except for nlohmann::json) ----------

namespace detail {
Status integer_out_of_range(Element value, std::string_view expected);
}  // namespace detail

inline Status read_value(Element value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return invalid_type(value, "a string");
  out.assign(text.data(), text.size());
  return {};
}

// Any JSON number, integer or fraction.
inline Status read_value(Element value, double& out) {
  if (value.get_double().get(out) != simdjson::SUCCESS) return invalid_type(value, "f64");
  return {};
}

// A JSON integer within the signed 64-bit range; 1.0 and 1.7e12 fail.
inline Status read_value(Element value, std::int64_t& out) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64:
      out = value.get_int64().value_unsafe();
      return {};
    case simdjson::dom::element_type::UINT64:
      return detail::integer_out_of_range(value, "i64");
    default:
      return invalid_type(value, "i64");
  }
}

inline Status read_value(Element value, std::int32_t& out) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
      const std::int64_t wide = value.get_int64().value_unsafe();
      if (wide < INT32_MIN || wide > INT32_MAX) return detail::integer_out_of_range(value, "i32");
      out = static_cast<std::int32_t>(wide);
      return {};
    }
    case simdjson::dom::element_type::UINT64:
      return detail::integer_out_of_range(value, "i32");
    default:
      return invalid_type(value, "i32");
  }
}

inline Status read_value(Element value, bool& out) {
  if (value.get_bool().get(out) != simdjson::SUCCESS) return invalid_type(value, "a boolean");
  return {};
}

// Keeps any value, null included.
inline Status read_value(Element value, nlohmann::json& out) {
  out = to_value(value);
  return {};
}

// Text map: a JSON object whose values are all strings (a repeated key keeps
// its last value).
Status read_value(Element value, std::map<std::string, std::string>& out);

// List: a JSON array whose every element reads as X (null elements fail
// unless X itself accepts null).
template <class X>
Status read_value(Element value, std::vector<X>& out);

// ---- optional readers (null gives absent) ----------------------------------

template <class X>
Status read_field(Element value, std::optional<X>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  return read_value(value, *out);
}

template <class X>
Status read_value(Element value, std::vector<X>& out) {
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return invalid_type(value, "a sequence");
  out.clear();
  out.reserve(array.size());
  std::size_t index = 0;
  for (Element item : array) {
    X& slot = out.emplace_back();
    if (Status status = read_value(item, slot); !status) return std::move(status.at_index(index));
    ++index;
  }
  return {};
}

// ---- records ---------------------------------------------------------------

template <class Record>
using FieldReader = Status (*)(Element value, Record& record);

enum class Presence : std::uint8_t {
  optional,   // missing key: the field keeps its value (absent)
  required,   // missing key fails ("missing field `id`")
  defaulted,  // as optional, and may also be left out at the end of the array form
};

template <class Record>
struct Field {
  std::string_view key;
  FieldReader<Record> read;
  Presence presence = Presence::optional;
};

template <class Record>
struct RecordSpec {
  std::string_view name;  // for messages: "expected struct Order"
  std::span<const Field<Record>> fields;  // declaration order; at most 64
  // Also accept a JSON array holding the fields in declaration order. As with
  // the usual derive rules, trailing elements may be left out only for
  // `defaulted` fields, and more elements than fields fail.
  bool accepts_array = false;
};

namespace detail {
template <class T>
struct member_of;
template <class R, class M>
struct member_of<M R::*> {
  using record = R;
  using type = M;
};
template <auto Member>
using record_of = typename member_of<decltype(Member)>::record;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

Status duplicate_field(std::string_view key);
Status missing_field(std::string_view key);
Status invalid_length(std::size_t length, std::string_view name, std::size_t fields);
}  // namespace detail

// Field reader for a member by its type: optional<X> reads with null as
// absent; any other member reads strictly with read_value.
template <auto Member>
Status field_plain(Element value, detail::record_of<Member>& record) {
  auto& target = record.*Member;
  if constexpr (detail::is_optional<std::remove_cvref_t<decltype(target)>>) {
    return read_field(value, target);
  } else {
    return read_value(value, target);
  }
}

template <auto Member>
Status field_nan_as_none(Element value, detail::record_of<Member>& record) {
  record.*Member = nan_as_none(value);
  return {};
}

template <auto Member>
Status field_string_or_number(Element value, detail::record_of<Member>& record) {
  record.*Member = string_or_number(value);
  return {};
}

// Decodes a record described by `spec` into `out` (fields not in the JSON keep
// their values). Failures name the field: "... at quantity".
template <class Record>
Status read_record(Element value, const RecordSpec<Record>& spec, Record& out) {
  const auto fields = spec.fields;
  simdjson::dom::object object;
  if (value.get_object().get(object) == simdjson::SUCCESS) {
    std::uint64_t seen = 0;
    std::size_t next = 0;  // members usually come in declaration order
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      std::size_t index = next;
      if (index >= fields.size() || fields[index].key != key) {
        index = 0;
        while (index < fields.size() && fields[index].key != key) ++index;
        if (index == fields.size()) continue;
      }
      next = index + 1;
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) return detail::duplicate_field(key);
      seen |= bit;
      if (Status status = fields[index].read(member.value, out); !status) {
        return std::move(status.at_field(key));
      }
    }
    for (std::size_t index = 0; index < fields.size(); ++index) {
      if (fields[index].presence == Presence::required && !(seen & (std::uint64_t{1} << index))) {
        return detail::missing_field(fields[index].key);
      }
    }
    return {};
  }
  simdjson::dom::array array;
  if (spec.accepts_array && value.get_array().get(array) == simdjson::SUCCESS) {
    std::size_t minimum = fields.size();
    while (minimum > 0 && fields[minimum - 1].presence == Presence::defaulted) --minimum;
    const std::size_t length = array.size();
    if (length < minimum || length > fields.size()) {
      return detail::invalid_length(length, spec.name, fields.size());
    }
    std::size_t index = 0;
    for (Element item : array) {
      if (Status status = fields[index].read(item, out); !status) {
        return std::move(status.at_field(fields[index].key));
      }
      ++index;
    }
    return {};
  }
  return invalid_type(value, std::string("struct ").append(spec.name));
}

// ---- whole values ----------------------------------------------------------

// Decodes an element into T (anything read_value accepts, records included).
// Failure: Error::io with the description.
template <class T>
Result<T> decode_element(Element value) {
  T out{};
  if (Status status = read_value(value, out); !status) return status.error();
  return out;
}

// Parses `text` on this thread's parser and decodes the root into T.
template <class T>
Result<T> decode_json(std::string_view text) {
  Result<Element> root = thread_parser().parse(text);
  if (!root) return std::move(root).error();
  return decode_element<T>(*root);
}

}  // namespace vexmoor::json
