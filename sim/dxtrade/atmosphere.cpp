#include "atmosphere.hpp"

#include <cstdint>
#include <random>

namespace dxsim {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    }
    bool valid = length > 1 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      units += 1;
      i += 1;
      continue;
    }
    units += length == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
    i += length;
  }
  return units;
}

std::string frame_message(std::string_view message, bool track_size) {
  if (!track_size) return std::string(message);
  std::string out = std::to_string(utf16_length(message));
  out += '|';
  out += message;
  return out;
}

std::string frame_messages(const std::vector<std::string>& messages, bool track_size) {
  std::string out;
  for (const auto& message : messages) out += frame_message(message, track_size);
  return out;
}

std::string handshake_frame(std::string_view tracking_id, bool track_size) {
  std::string message(tracking_id);
  message += "|0|X|";
  return frame_message(message, track_size);
}

std::string new_tracking_id() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> byte(0, 255);
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(generator));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace dxsim
