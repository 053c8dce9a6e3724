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
//   inline constexpr json::RecordLayout<Leg> kLeg{"Leg", kLegFields};
//   json::Status read_value(json::Element e, Leg& out) { return json::read_record(e, kLeg, out); }
//
// read_value of a record is found by argument-dependent lookup, so declare it
// in the record's own namespace; lists and optional fields of that record then
// work through the generic readers below.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "vexmoor/error.hpp"
#include "vexmoor/types.hpp"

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

// Parses `size` bytes at `data` on `parser` (set up with kMaxDepth), with the
// nesting limit applied to every container: simdjson counts only containers
// that hold something, so its own limit lets a document whose innermost
// container is empty go one level deeper and stops one holding a value one
// level early. `copy` as simdjson's realloc_if_needed. The root may belong to
// a second parser private to this thread, valid until this function parses
// on this thread again.
simdjson::error_code parse_nested(simdjson::dom::parser& parser, const char* data, std::size_t size,
                                  bool copy, Element& root);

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
// The same, built in `out` (whatever it held is replaced).
void assign_value(Element value, nlohmann::json& out);
// A number as the JSON writer prints it: 12345, 1.5, 1500.0 (for 1.5e3).
std::string number_text(Element number);
// Compact JSON text of any value.
std::string compact_text(Element value);
// The member named `key` of an object (of a key given twice the last one, as
// to_value keeps it); absent when there is none or `value` is no object.
std::optional<Element> last_member(Element value, std::string_view key);

// Lenient float: a JSON number (integers converted); anything else absent.
inline std::optional<double> nan_as_none(Element value) {
  double number = 0;
  if (value.get_double().get(number) != simdjson::SUCCESS) return std::nullopt;
  return number;
}
// Lenient text: a string as is, a number as number_text, null absent, a
// boolean, array or object as its compact JSON text.
std::optional<std::string> string_or_number(Element value);
// Text or nothing: a string as is; any other value (null included) absent.
inline std::optional<std::string> text_or_none(Element value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return std::string(text);
}
// Lenient float that also reads numbers written as text: a JSON number, or
// a string holding one finite decimal number and nothing else ("1250.5");
// anything else ("NaN", "", a boolean) absent.
std::optional<double> number_or_numeric_text(Element value);
// The same, written into `out`.
void assign_string_or_number(Element value, std::optional<std::string>& out);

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
  assign_value(value, out);
  return {};
}

// Text fields: a JSON object whose values are all strings, sorted by name (a
// repeated name keeps its last value).
Status read_value(Element value, TextFields& out);
// The same, keeping only the members whose values are strings: platforms put
// numbers, lists and objects among them too. A value that is no object fails.
Status read_text_members(Element value, TextFields& out);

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

// The most common field: the text is made once, in place.
inline Status read_field(Element value, std::optional<std::string>& out) {
  std::string_view text;
  if (value.get_string().get(text) == simdjson::SUCCESS) {
    out.emplace(text);
    return {};
  }
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return invalid_type(value, "a string");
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

namespace detail {

inline std::uint64_t load_u64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t load_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Equality of two texts of the same length `n`, without a library call: keys
// are short, and this runs for every member.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load_u64(a + i) != load_u64(b + i)) return false;
    }
    return load_u64(a + n - 8) == load_u64(b + n - 8);
  }
  if (n >= 4) return load_u32(a) == load_u32(b) && load_u32(a + n - 4) == load_u32(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Slot of a key in a record's key table: its length and three of its bytes,
// mixed. Reads only within the key.
constexpr std::size_t key_slot(std::string_view key, std::size_t slots) {
  if (key.empty()) return 0;
  const auto byte = [&](std::size_t i) {
    return std::uint32_t{static_cast<unsigned char>(key[i])};
  };
  const std::uint32_t mixed = static_cast<std::uint32_t>(key.size()) ^ byte(0) << 8 ^
                              byte(key.size() / 2) << 16 ^ byte(key.size() - 1) << 24;
  return static_cast<std::size_t>((mixed * 0x9E3779B1u) >> 16) % slots;
}

}  // namespace detail

template <class Record>
class RecordLayout {
 public:
  // `fields` in declaration order, at most 64. With `accepts_array` the record
  // is also accepted as a JSON array holding the fields in declaration order;
  // as with the usual derive rules, trailing elements may be left out only
  // for `defaulted` fields, and more elements than fields fail.
  constexpr RecordLayout(std::string_view name, std::span<const Field<Record>> fields,
                         bool accepts_array = false)
      : name_(name), fields_(fields), accepts_array_(accepts_array) {
    if (fields.size() > 64) throw "a record layout holds at most 64 fields";  // compile-time error
    std::size_t minimum = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == Presence::required) required_ |= std::uint64_t{1} << i;
      if (fields[i].presence != Presence::defaulted) minimum = i + 1;
    }
    min_array_length_ = minimum;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::size_t slot = detail::key_slot(fields[i].key, kSlots);
      while (slots_[slot] != 0) slot = (slot + 1) % kSlots;
      slots_[slot] = static_cast<std::uint8_t>(i + 1);
    }
  }

  constexpr std::string_view name() const {
    return name_;
  }  // for messages: "expected struct Order"
  constexpr std::span<const Field<Record>> fields() const { return fields_; }
  constexpr bool accepts_array() const { return accepts_array_; }
  constexpr std::uint64_t required_mask() const { return required_; }
  constexpr std::size_t min_array_length() const { return min_array_length_; }

  // Index of the field named `key`, fields().size() when there is none. A
  // hashed table rather than a search: the members present vary from record
  // to record, and a search's branches then mispredict.
  std::size_t field_index(std::string_view key) const {
    for (std::size_t slot = detail::key_slot(key, kSlots);; slot = (slot + 1) % kSlots) {
      const std::size_t entry = slots_[slot];
      if (entry == 0) return fields_.size();
      const std::string_view candidate = fields_[entry - 1].key;
      if (candidate.size() == key.size() &&
          detail::same_bytes(candidate.data(), key.data(), key.size())) {
        return entry - 1;
      }
    }
  }

 private:
  // Twice the most fields, so that a probe always reaches an empty slot.
  static constexpr std::size_t kSlots = 128;
  std::string_view name_;
  std::span<const Field<Record>> fields_;
  bool accepts_array_;
  std::uint64_t required_ = 0;
  std::size_t min_array_length_ = 0;
  std::array<std::uint8_t, kSlots> slots_{};  // field index + 1 by key slot; 0 is empty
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
  assign_string_or_number(value, record.*Member);
  return {};
}

// For keys read on top of what a record always read: they never fail the
// record, whatever the platform puts there.
template <auto Member>
Status field_text_or_none(Element value, detail::record_of<Member>& record) {
  record.*Member = text_or_none(value);
  return {};
}

template <auto Member>
Status field_number_or_numeric_text(Element value, detail::record_of<Member>& record) {
  record.*Member = number_or_numeric_text(value);
  return {};
}

// Optional text fields of string members only (null: absent).
template <auto Member>
Status field_text_members(Element value, detail::record_of<Member>& record) {
  auto& target = record.*Member;
  if (value.is_null()) {
    target.reset();
    return {};
  }
  target.emplace();
  return read_text_members(value, *target);
}

namespace detail {

// The record walker shared by both read_record forms; read_field(index,
// value) reads one known member.
template <class Record, class ReadField>
Status walk_record(Element value, const RecordLayout<Record>& layout, ReadField&& read_field) {
  const auto fields = layout.fields();
  simdjson::dom::object object;
  if (value.get_object().get(object) == simdjson::SUCCESS) {
    std::uint64_t seen = 0;
    std::size_t next = 0;
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      // Members usually come in declaration order: try the field after the
      // last one first.
      const std::size_t index = next < fields.size() && fields[next].key.size() == key.size() &&
                                        same_bytes(fields[next].key.data(), key.data(), key.size())
                                    ? next
                                    : layout.field_index(key);
      if (index == fields.size()) continue;
      next = index + 1;
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (seen & bit) return duplicate_field(key);
      seen |= bit;
      if (Status status = read_field(index, member.value); !status) {
        return std::move(status.at_field(key));
      }
    }
    if (const std::uint64_t missing = layout.required_mask() & ~seen; missing != 0) {
      return missing_field(fields[static_cast<std::size_t>(std::countr_zero(missing))].key);
    }
    return {};
  }
  simdjson::dom::array array;
  if (layout.accepts_array() && value.get_array().get(array) == simdjson::SUCCESS) {
    const std::size_t length = array.size();
    if (length < layout.min_array_length() || length > fields.size()) {
      return invalid_length(length, layout.name(), fields.size());
    }
    std::size_t index = 0;
    for (Element item : array) {
      if (Status status = read_field(index, item); !status) {
        return std::move(status.at_field(fields[index].key));
      }
      ++index;
    }
    return {};
  }
  return invalid_type(value, std::string("struct ").append(layout.name()));
}

}  // namespace detail

// Decodes a record described by `layout` into `out` (fields not in the JSON keep
// their values). Failures name the field: "... at quantity".
template <class Record>
Status read_record(Element value, const RecordLayout<Record>& layout, Record& out) {
  return detail::walk_record(value, layout, [&](std::size_t index, Element member) {
    return layout.fields()[index].read(member, out);
  });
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
