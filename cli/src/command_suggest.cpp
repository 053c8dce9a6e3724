#include "command_suggest.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "vexmoor/nearest_word.hpp"

namespace vexmoor::cli {

std::optional<std::string> nearest_command(std::string_view word,
                                           const std::vector<std::string>& names) {
  return nearest_word(word, names);
}

std::string shell_word(std::string_view arg) {
  const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(arg);
  std::string out = "'";
  for (const char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string config_moved_first(const std::vector<std::string>& args, std::size_t command_index,
                               std::size_t config_index) {
  const std::string& option = args[config_index];
  const bool takes_next = option == "-c" || option == "--config";
  std::vector<std::string> words = {"vexmoor-cli"};
  for (std::size_t i = 0; i < command_index; ++i) words.push_back(args[i]);
  words.push_back(option);
  if (takes_next)
    words.push_back(config_index + 1 < args.size() ? args[config_index + 1] : "CONFIG");
  for (std::size_t i = command_index; i < args.size(); ++i) {
    if (i == config_index || (takes_next && i == config_index + 1)) continue;
    words.push_back(args[i]);
  }
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += shell_word(word);
  }
  return line;
}

}  // namespace vexmoor::cli
