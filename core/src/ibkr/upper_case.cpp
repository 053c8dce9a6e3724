#include "ibkr/upper_case.hpp"

#include <algorithm>
#include <cstdint>

#include "ibkr/upper_case_table.hpp"
#include "vexmoor/utf8.hpp"

namespace vexmoor::ibkr {

namespace {

using upper_case::kUpperRunCount;
using upper_case::kUpperRuns;
using upper_case::kUpperSpecialCount;
using upper_case::kUpperSpecials;
using upper_case::UpperRun;
using upper_case::UpperSpecial;

void append_upper(std::string& out, char32_t cp) {
  const UpperSpecial* specials_end = kUpperSpecials + kUpperSpecialCount;
  const UpperSpecial* special = std::lower_bound(
      kUpperSpecials, specials_end, cp,
      [](const UpperSpecial& entry, char32_t value) { return entry.code_point < value; });
  if (special != specials_end && special->code_point == cp) {
    for (char32_t up : special->upper) {
      if (up != 0) text::append_utf8(out, up);
    }
    return;
  }
  const UpperRun* runs_end = kUpperRuns + kUpperRunCount;
  const UpperRun* run = std::upper_bound(
      kUpperRuns, runs_end, cp, [](char32_t value, const UpperRun& entry) { return value < entry.first; });
  if (run != kUpperRuns) {
    --run;
    if (cp <= run->last && (cp - run->first) % static_cast<char32_t>(run->stride) == 0) {
      text::append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta));
      return;
    }
  }
  text::append_utf8(out, cp);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const text::Utf8Char decoded = text::decode_utf8(text, 0); decoded.length != 0) {
      append_upper(out, decoded.code_point);
      text.remove_prefix(decoded.length);
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace vexmoor::ibkr
