// Keys of the configuration file that nothing reads: a misspelt key would
// otherwise be dropped silently and its setting missed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::config_detail {

// One line per key of `text` that the schema does not know, in the order of
// the file: "[config] unknown key broker.broker_typ (line 2) ignored: did
// you mean broker_type?\n" (the hint only when a known key of that table is
// near). An unknown table is one key; its contents are not listed. `text`
// is TOML that parse_config_text accepted; other text gives no lines.
std::vector<std::string> unknown_key_lines(std::string_view text);

}  // namespace vexmoor::config_detail
