#include "wire.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vexmoor::tws_sim {

Fields& Fields::add(std::string_view text) {
  items_.emplace_back(text);
  return *this;
}

Fields& Fields::add_int(std::int64_t value) {
  items_.push_back(std::to_string(value));
  return *this;
}

Fields& Fields::add_bool(bool value) {
  items_.emplace_back(value ? "1" : "0");
  return *this;
}

std::string encode_frame(const std::vector<std::string>& fields) {
  std::size_t length = 0;
  for (const auto& field : fields) length += field.size() + 1;
  std::string frame;
  frame.reserve(4 + length);
  frame.push_back(static_cast<char>((length >> 24) & 0xFF));
  frame.push_back(static_cast<char>((length >> 16) & 0xFF));
  frame.push_back(static_cast<char>((length >> 8) & 0xFF));
  frame.push_back(static_cast<char>(length & 0xFF));
  for (const auto& field : fields) {
    frame += field;
    frame.push_back('\0');
  }
  return frame;
}

std::string format_double(double value) {
  // Java's spellings, which TWS uses, for the values decimal text cannot hold.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

namespace {

void append_unit(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Length of the UTF-8 sequence starting at `text[i]` and its code point, or 0
// when the bytes there are not a valid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t i, unsigned& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string escape_non_ascii(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    unsigned code_point = 0;
    const std::size_t length = decode_utf8(utf8, i, code_point);
    if (length == 0) {
      append_unit(out, 0xFFFD);
      ++i;
      continue;
    }
    if (code_point >= 0x10000) {
      const unsigned offset = code_point - 0x10000;
      append_unit(out, 0xD800 + (offset >> 10));
      append_unit(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_unit(out, code_point);
    }
    i += length;
  }
  return out;
}

void InputBuffer::append(const char* data, std::size_t size) {
  // Drop consumed bytes before growing, so a long session does not keep them.
  if (start_ > 0 && start_ >= data_.size() / 2) {
    data_.erase(0, start_);
    start_ = 0;
  }
  data_.append(data, size);
}

void InputBuffer::consume(std::size_t count) {
  start_ += count;
  if (start_ >= data_.size()) {
    data_.clear();
    start_ = 0;
  }
}

std::uint32_t read_big_endian_u32(std::string_view four_bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(four_bytes[i]);
  return value;
}

InputBuffer::FrameStatus InputBuffer::next_frame(std::string& payload) {
  const std::string_view pending = view();
  if (pending.size() < 4) return FrameStatus::NeedMore;
  const std::uint32_t length = read_big_endian_u32(pending);
  if (length > kMaxFrameLength) return FrameStatus::Oversized;
  if (pending.size() < 4 + std::size_t{length}) return FrameStatus::NeedMore;
  payload.assign(pending.substr(4, length));
  consume(4 + std::size_t{length});
  return FrameStatus::Complete;
}

std::optional<std::vector<std::string>> split_fields(std::string_view payload) {
  if (payload.empty() || payload.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (begin < payload.size()) {
    const std::size_t end = payload.find('\0', begin);
    fields.emplace_back(payload.substr(begin, end - begin));
    begin = end + 1;
  }
  return fields;
}

}  // namespace vexmoor::tws_sim
