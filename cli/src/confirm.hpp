// Asking before anything is sent to a broker.
#pragma once

#include <cstdio>
#include <istream>

namespace vexmoor::cli {

enum class Confirmation {
  Send,        // --yes, or y/yes at the prompt
  Declined,    // anything else at the prompt, or its end
  NoTerminal,  // no --yes, and standard input is no terminal to ask on
};

// With `yes` sends at once. Otherwise, when `on_terminal`, writes
// "Send this order? [y/N] " to `prompt` and reads one line of `answers`.
Confirmation confirm_sending(bool yes, bool on_terminal, std::istream& answers, std::FILE* prompt);

// Whether standard input is a terminal.
bool stdin_is_terminal();

}  // namespace vexmoor::cli
