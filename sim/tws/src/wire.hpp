// TWS socket framing as the gateway side sees it: length-prefixed frames of
// NUL-terminated text fields, and the text forms TWS writes numbers in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::tws_sim {

// TWS and its clients treat longer frames as a corrupted stream.
inline constexpr std::size_t kMaxFrameLength = 0xFFFFFF;
// The handshake's version text is a few bytes; anything long is garbage.
inline constexpr std::size_t kMaxHandshakeTextLength = 1024;

// How TWS writes an unset double and an unset int.
inline constexpr std::string_view kUnsetDouble = "1.7976931348623157E308";
inline constexpr std::string_view kUnsetInt = "2147483647";

// The fields of one message, message id first.
class Fields {
 public:
  Fields& add(std::string_view text);
  Fields& add_int(std::int64_t value);
  Fields& add_bool(bool value);

  const std::vector<std::string>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<std::string> items_;
};

// Length prefix plus every field followed by a NUL.
std::string encode_frame(const std::vector<std::string>& fields);

// A double in the plain decimal form TWS writes (`0`, `150.25`), never with an
// exponent for ordinary magnitudes.
std::string format_double(double value);

// Non-ASCII characters as `\uXXXX` (UTF-16 units), the way TWS escapes error
// texts and long names from server version 153.
std::string escape_non_ascii(std::string_view utf8);

// Bytes received but not yet consumed, with the framing cuts.
class InputBuffer {
 public:
  void append(const char* data, std::size_t size);
  std::size_t size() const { return data_.size() - start_; }
  std::string_view view() const { return std::string_view(data_).substr(start_); }
  void consume(std::size_t count);

  enum class FrameStatus { Complete, NeedMore, Oversized };
  // Cuts the next length-prefixed payload when all of it has arrived.
  FrameStatus next_frame(std::string& payload);

 private:
  std::string data_;
  std::size_t start_ = 0;
};

std::uint32_t read_big_endian_u32(std::string_view four_bytes);

// Splits a payload on NUL, dropping the empty piece after the last terminator.
// Returns nothing when the payload is empty or does not end with a NUL.
std::optional<std::vector<std::string>> split_fields(std::string_view payload);

}  // namespace vexmoor::tws_sim
