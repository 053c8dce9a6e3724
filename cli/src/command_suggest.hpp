// Help for two common slips on the command line: a misspelt command, and -c
// given after the command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::cli {

// The command `word` most likely meant: the nearest name within two edits
// (an insertion, deletion, substitution or swap of neighbours each), case
// ignored; absent when none is that near.
std::optional<std::string> nearest_command(std::string_view word,
                                           const std::vector<std::string>& names);

// The command line with the -c option at `config_index` (and its value, when
// it takes the next argument) moved before the command at `command_index`,
// as one line a shell reads back: "vexmoor-cli -c my.toml status".
std::string config_moved_first(const std::vector<std::string>& args, std::size_t command_index,
                               std::size_t config_index);

// `arg` as a shell word: unchanged when it holds only safe characters, else
// in single quotes.
std::string shell_word(std::string_view arg);

}  // namespace vexmoor::cli
