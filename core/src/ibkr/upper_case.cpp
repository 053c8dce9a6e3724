#include "ibkr/upper_case.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ibkr/upper_case_table.hpp"

namespace vexmoor::ibkr {

namespace {

using upper_case::kUpperRunCount;
using upper_case::kUpperRuns;
using upper_case::kUpperSpecialCount;
using upper_case::kUpperSpecials;
using upper_case::UpperRun;
using upper_case::UpperSpecial;

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One well-formed UTF-8 sequence at the start of `text` (no overlong forms,
// no surrogates, nothing above U+10FFFF), or nothing.
std::optional<Decoded> decode_one(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_upper(std::string& out, char32_t cp) {
  const UpperSpecial* specials_end = kUpperSpecials + kUpperSpecialCount;
  const UpperSpecial* special = std::lower_bound(
      kUpperSpecials, specials_end, cp,
      [](const UpperSpecial& entry, char32_t value) { return entry.code_point < value; });
  if (special != specials_end && special->code_point == cp) {
    for (char32_t up : special->upper) {
      if (up != 0) append_utf8(out, up);
    }
    return;
  }
  const UpperRun* runs_end = kUpperRuns + kUpperRunCount;
  const UpperRun* run = std::upper_bound(
      kUpperRuns, runs_end, cp, [](char32_t value, const UpperRun& entry) { return value < entry.first; });
  if (run != kUpperRuns) {
    --run;
    if (cp <= run->last && (cp - run->first) % static_cast<char32_t>(run->stride) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta));
      return;
    }
  }
  append_utf8(out, cp);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const auto decoded = decode_one(text)) {
      append_upper(out, decoded->code_point);
      text.remove_prefix(decoded->length);
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace vexmoor::ibkr
