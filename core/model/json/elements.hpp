// The elements of a large JSON array, found in its text without parsing it
// whole and each parsed on its own when read, so that the array is never one
// document: a document takes about three bytes for every byte of its text.
//
// The text is only skimmed for where values end (strings and brackets);
// everything inside a value is left to the parser. So the elements of valid
// JSON are found exactly, and text that is not JSON is either refused here
// or fails the parse of an element.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "model/json/decode.hpp"

namespace vexmoor::json {

// Where JSON white space at `pos` ends.
std::size_t skip_space(std::string_view text, std::size_t pos);

// The end of the value that starts at `pos` (not at white space), judged by
// its strings and brackets alone; npos when the text ends first or no value
// starts there. simdjson's padding must follow the text in readable memory:
// containers are read 64 bytes at a time.
std::size_t value_end(std::string_view text, std::size_t pos);

struct TextSpan {
  std::size_t begin;
  std::size_t end;
};

// Parses the value at `span` of `text` in place (simdjson's padding must
// follow it in readable memory) into `out`, valid until the next parse of a
// value or an element on this thread. `enclosing`: the containers the value
// lies in, which take their levels of the nesting limit. A failure is
// simdjson's; DEPTH_ERROR also for a value near the limit, which the parse
// of the whole text then has to judge.
simdjson::error_code parse_value(std::string_view text, TextSpan span, std::size_t enclosing,
                                 Element& out);

class ArrayElements {
 public:
  // The elements of the array that starts at `pos` in `text`, which
  // simdjson's padding must follow in readable memory (the elements are
  // parsed in place); `pos` is then where the array ends. `enclosing`: the
  // containers around the array, which count towards the nesting limit.
  // Absent when no array starts there or its text ends first.
  static std::optional<ArrayElements> find(std::string_view text, std::size_t& pos,
                                           std::size_t enclosing);

  ArrayElements(ArrayElements&&) = default;
  ArrayElements& operator=(ArrayElements&&) = default;

  std::size_t size() const { return spans_.size(); }

  // Parses element `index` as parse_value does.
  simdjson::error_code parse(std::size_t index, Element& out) const;

 private:
  ArrayElements(std::string_view text, std::vector<TextSpan> spans, std::size_t enclosing)
      : text_(text), spans_(std::move(spans)), enclosing_(enclosing) {}

  std::string_view text_;
  std::vector<TextSpan> spans_;
  std::size_t enclosing_;
};

}  // namespace vexmoor::json
