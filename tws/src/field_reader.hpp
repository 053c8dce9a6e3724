// Reads the typed fields of one incoming message in order. A field that is
// missing or does not parse marks the reader bad; the caller checks ok()
// once at the end, and before any loop whose count came from the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tws::wire {

class FieldReader {
 public:
  explicit FieldReader(std::span<const std::string_view> fields, std::size_t first = 1)
      : fields_(fields), pos_(first) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < fields_.size() ? fields_.size() - pos_ : 0; }
  // The first problem found, for the undecodable-message report.
  const char* problem() const { return problem_; }

  // Fails unless at least `count` fields remain (guards wire-given counts).
  bool require(std::size_t count);
  // Marks the message undecodable for a reason found by the caller.
  void mark_bad(const char* problem);

  std::string_view view();
  std::string text() { return std::string(view()); }
  void skip(std::size_t count = 1);

  // Empty text reads as 0.
  std::int32_t int32();
  std::int64_t int64();
  // Empty text or 2147483647: unset.
  std::optional<std::int32_t> int32_max();
  // Empty text reads as false; any other integer but 0 as true.
  bool boolean();
  // Empty text reads as 0. The largest double passes through.
  double decimal();
  // Empty text or the largest double (the gateway's "unset"): absent.
  std::optional<double> decimal_max();
  // Empty text reads as 0; the largest double (the gateway's "unset") is
  // absent. For plain number fields that the gateway may leave unset.
  std::optional<double> decimal_or_unset();
  // A quantity: empty text and the gateway's unset values read as NaN.
  double quantity();

 private:
  std::span<const std::string_view> fields_;
  std::size_t pos_;
  bool ok_ = true;
  const char* problem_ = "";
};

// Parses the whole text as a signed decimal integer (an optional leading
// '+' or '-'); empty text is 0 when `empty_is_zero`.
std::optional<std::int64_t> parse_integer(std::string_view text, bool empty_is_zero = true);

// Parses the whole text as a double in the gateway's forms (Java style,
// "Infinity"); values beyond the double range become the largest double.
std::optional<double> parse_double(std::string_view text);

}  // namespace tws::wire
