// Feeds arbitrary text to the configuration file's reader as a file's bytes
// would be: TOML syntax, the schema and its defaults, and the lines naming
// keys nothing reads. A configuration it accepts is written back as the
// login migration rewrites the file, and that text must read back as the
// same configuration (compared as the text written again, since a NaN
// price offset is equal to nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/config_decode.hpp"
#include "base/config_unknown_keys.hpp"
#include "base/toml_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmoor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = config_detail::parse_config_text(text);
  if (!config) return 0;
  (void)config_detail::unknown_key_lines(text);
  auto rewritten = config_detail::write_config_toml(*config);
  if (!rewritten) return 0;  // what TOML cannot hold is refused, not written
  auto reread = config_detail::parse_config_text(*rewritten);
  if (!reread) std::abort();
  auto written_again = config_detail::write_config_toml(*reread);
  if (!written_again || *written_again != *rewritten) std::abort();
  return 0;
}
