// Asking before sending: what sends, what does not, and what the prompt shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "confirm.hpp"

namespace vexmoor::cli {
namespace {

TEST(ConfirmSending, OnlyYesOrAnAffirmativeAnswerSends) {
  const struct {
    bool yes;
    bool on_terminal;
    const char* typed;
    Confirmation result;
    bool asked;
  } cases[] = {
      {true, false, "", Confirmation::Send, false},
      {true, true, "n\n", Confirmation::Send, false},
      {false, false, "y\n", Confirmation::NoTerminal, false},
      {false, true, "y\n", Confirmation::Send, true},
      {false, true, "  YES \r\n", Confirmation::Send, true},
      {false, true, "\n", Confirmation::Declined, true},
      {false, true, "yes please\n", Confirmation::Declined, true},
      {false, true, "no\ny\n", Confirmation::Declined, true},
      {false, true, "", Confirmation::Declined, true},  // end of input
  };
  for (const auto& c : cases) {
    std::istringstream answers(c.typed);
    std::FILE* prompt = std::tmpfile();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(confirm_sending(c.yes, c.on_terminal, answers, prompt), c.result) << c.typed;
    std::rewind(prompt);
    char shown[64] = {};
    const std::size_t length = std::fread(shown, 1, sizeof shown - 1, prompt);
    std::fclose(prompt);
    const std::string text(shown, length);
    EXPECT_EQ(text.starts_with("Send this order? [y/N] "), c.asked) << c.typed << ": " << text;
  }
}

}  // namespace
}  // namespace vexmoor::cli
