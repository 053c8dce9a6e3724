// The one UTF-8 decoder and encoder: what counts as a character, and that
// encoding gives back what decoding read.
#include "vexmoor/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexmoor::text {
namespace {

TEST(Utf8, DecodesValidSequencesAndRefusesTheRest) {
  const struct {
    std::string bytes;
    char32_t code_point;
    std::size_t length;  // 0: no character starts there
  } cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\xC0\xAF", 0, 0},          // overlong '/'
      {"\xE0\x80\x80", 0, 0},      // overlong NUL
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\xE2\x82x", 0, 0},         // a continuation missing
      {"\x80", 0, 0},              // a continuation with nothing before it
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Char decoded = decode_utf8(c.bytes, 0);
    EXPECT_EQ(decoded.length, c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(decoded.code_point, c.code_point) << c.bytes;
    }
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.length) << c.bytes;
  }
  // A position inside a text.
  const std::string text =
      "a\xC3\xA9"
      "b";
  EXPECT_EQ(decode_utf8(text, 1).code_point, U'\u00E9');
  EXPECT_EQ(decode_utf8(text, 2).length, 0u);
  EXPECT_EQ(decode_utf8(text, 3).code_point, U'b');
}

TEST(Utf8, EncodingGivesBackWhatDecodingRead) {
  for (const char32_t code_point :
       {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFD', U'\uFFFF',
        U'\U00010000', U'\U0010FFFF'}) {
    const std::string bytes = encode_utf8(code_point);
    const Utf8Char decoded = decode_utf8(bytes, 0);
    EXPECT_EQ(decoded.length, bytes.size()) << static_cast<unsigned>(code_point);
    EXPECT_EQ(decoded.code_point, code_point);
    std::string appended = "x";
    append_utf8(appended, code_point);
    EXPECT_EQ(appended, "x" + bytes);
  }
  EXPECT_EQ(encode_utf8(U'\u20AC'), "\xE2\x82\xAC");
  EXPECT_EQ(encode_utf8(U'\uFFFD'), kReplacementCharacter);
}

}  // namespace
}  // namespace vexmoor::text
