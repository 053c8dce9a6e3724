#include "confirm.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vexmoor::cli {

Confirmation confirm_sending(bool yes, bool on_terminal, std::istream& answers, std::FILE* prompt) {
  if (yes) return Confirmation::Send;
  if (!on_terminal) return Confirmation::NoTerminal;
  std::fputs("Send this order? [y/N] ", prompt);
  std::fflush(prompt);
  std::string answer;
  if (!std::getline(answers, answer)) {
    std::fputs("\n", prompt);
    return Confirmation::Declined;
  }
  // Blanks around the word and its case do not matter; only y and yes send.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  answer.erase(answer.begin(), std::find_if_not(answer.begin(), answer.end(), blank));
  answer.erase(std::find_if_not(answer.rbegin(), answer.rend(), blank).base(), answer.end());
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes" ? Confirmation::Send : Confirmation::Declined;
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace vexmoor::cli
