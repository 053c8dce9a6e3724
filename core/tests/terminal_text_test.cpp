#include "vexmoor/terminal_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vexmoor {
namespace {

// U+FFFD, the Unicode replacement character, in its three UTF-8 bytes.
constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

std::string with_stand_ins(std::string_view pattern) {
  // '#' in a pattern marks one stand-in.
  std::string out;
  // Going byte by byte is fine for multi-byte text, because '#' is ASCII and never occurs inside a
  // UTF-8 sequence. A pattern cannot expect a literal '#', though.
  for (const char c : pattern) {
    if (c == '#') {
      out += kFFFD;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(TerminalSafe, ReplacesWhatCouldDriveTheTerminal) {
  const struct {
    std::string_view name;
    // A view can hold a NUL when its length is given, as the NUL row does. Some literals are split
    // in two because a hex escape would otherwise take in the digits that follow it.
    std::string_view input;
    std::string expected_pattern;
  } cases[] = {
      {"plain text", "EUR/USD 1.0842", "EUR/USD 1.0842"},
      {"tab kept", "a\tb", "a\tb"},
      {"empty", "", ""},
      {"accented and wide text kept", "Soci\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
       "Soci\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"},
      {"CSI clear screen", "\x1b[2J\x1b[Hok", "#[2J#[Hok"},
      {"OSC window title", "\x1b]0;pwned\x07x", "#]0;pwned#x"},
      {"newline and carriage return", "line1\r\nline2", "line1##line2"},
      {"NUL and backspace", std::string_view("a\0b\b", 4), "a#b#"},
      {"DEL", "a\x7f", "a#"},
      {"C1 CSI U+009B",
       "\xc2\x9b"
       "31m red",
       "#31m red"},
      {"C1 first and last U+0080 U+009F", "\xc2\x80\xc2\x9f", "##"},
      {"U+00A0 is not a control", "\xc2\xa0", "\xc2\xa0"},
      {"raw C1 byte is invalid UTF-8",
       "\x9b"
       "2J",
       "#2J"},
      {"invalid bytes one stand-in each", "\xff\xfe", "##"},
      {"truncated sequence", "ab\xe4\xb8", "ab##"},
      {"overlong ESC", "\xc0\x9b", "##"},
      {"surrogate", "\xed\xa0\x80", "###"},
  };
  for (const auto& c : cases) {
    const std::string expected = with_stand_ins(c.expected_pattern);
    EXPECT_EQ(terminal_safe(c.input), expected) << c.name;
    EXPECT_EQ(terminal_safe(expected), expected) << c.name << " (applied twice)";
  }
}

TEST(TerminalSafe, LineKeepsOnlyItsFinalLineFeed) {
  EXPECT_EQ(terminal_safe_line("[auth] ok\n"), "[auth] ok\n");
  // The inner line feed is replaced and the last one stays, so the text cannot spread over more
  // than its own line.
  EXPECT_EQ(terminal_safe_line("a\nb\x1b[1A\n"), with_stand_ins("a#b#[1A") + "\n");
  EXPECT_EQ(terminal_safe_line("no end"), "no end");
  EXPECT_EQ(terminal_safe_line("\n"), "\n");
}

TEST(TerminalSafe, LinesKeepEveryLineFeed) {
  EXPECT_EQ(terminal_safe_lines("{\n  \"a\": 1\n}"), "{\n  \"a\": 1\n}");
  EXPECT_EQ(terminal_safe_lines("x\x7f\n\n\xc2\x9by\n"), with_stand_ins("x#\n\n#y\n"));
  EXPECT_EQ(terminal_safe_lines(""), "");
}

TEST(BodyExcerpt, CutsAtACharacterBoundary) {
  // The limit applies to characters; for plain ASCII that equals the size in bytes.
  EXPECT_EQ(body_excerpt(std::string(600, 'x')).size(), kEmbeddedBodyMaxChars);
  EXPECT_EQ(body_excerpt("short"), "short");
  // 499 ASCII characters then a two-byte character: all 500 characters kept.
  const std::string body = std::string(499, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(body_excerpt(body), std::string(499, 'a') + "\xc3\xa9");
  // A limit of 1 keeps the three bytes of the first character whole.
  EXPECT_EQ(body_excerpt("\xe4\xb8\xad\xe6\x96\x87", 1), "\xe4\xb8\xad");
}

}  // namespace
}  // namespace vexmoor
