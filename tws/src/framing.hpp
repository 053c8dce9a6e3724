// Length-prefixed frames of NUL-terminated fields, the wire form of every
// message after the handshake prefix.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tws::wire {

// The broker's clients refuse longer frames; a corrupted length would
// otherwise make the reader wait forever.
inline constexpr std::uint32_t kMaxFrameLength = 0xFFFFFF;

// Cuts a byte stream into frame payloads. Bytes arrive in any pieces.
class FrameCutter {
 public:
  enum class Status { Frame, NeedMore, TooLong };

  void feed(std::string_view bytes);
  // Room for at least `count` more bytes, to receive into directly (no
  // copy); commit() then says how many arrived. Payloads handed out before
  // are invalid afterwards.
  std::span<char> space(std::size_t count);
  void commit(std::size_t count) { end_ += count; }
  // On Frame, `payload` views the next payload; it stays valid until the
  // next feed() or space(). TooLong: the stream is broken and must be closed.
  Status next(std::string_view& payload);
  // How many whole frames the bytes not yet cut hold (a frame too long
  // ends the count).
  std::size_t whole_frames() const;
  // Bytes received but not yet cut into frames.
  std::string_view pending() const {
    return std::string_view(buffer_.data() + start_, end_ - start_);
  }

 private:
  std::string buffer_;  // [start_, end_) holds bytes not yet cut
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Splits a payload into its fields. Every field ends with a NUL; a final
// piece without one still counts as a field.
void split_fields(std::string_view payload, std::vector<std::string_view>& fields);

// Builds one outgoing frame: the length prefix, then the fields.
class FrameBuilder {
 public:
  FrameBuilder() { out_.assign(4, '\0'); }
  FrameBuilder& add(std::string_view text);
  FrameBuilder& add(std::int64_t number);
  FrameBuilder& add(int number) { return add(static_cast<std::int64_t>(number)); }
  FrameBuilder& add(bool flag) { return add(std::string_view(flag ? "1" : "0")); }
  FrameBuilder& add(const char* text) { return add(std::string_view(text)); }
  FrameBuilder& add_empty() { return add(std::string_view()); }
  // Plain decimal text, never an exponent; the value must be finite.
  FrameBuilder& add_decimal(double value);
  // The frame; the builder is left empty.
  std::string finish();

 private:
  std::string out_;
};

// Appends a finite double as plain decimal text.
void append_decimal(std::string& out, double value);

}  // namespace tws::wire
