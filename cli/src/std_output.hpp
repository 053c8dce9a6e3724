// Whole texts to standard output or standard error, flushed at once so that
// they keep their order with what other parts write.
#pragma once

#include <cstdio>
#include <string_view>

namespace vexmoor::cli {

inline void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

inline void write_err(std::string_view text) { write_to(stderr, text); }

}  // namespace vexmoor::cli
