#include "vexmoor/error.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace vexmoor {
namespace {

TEST(ErrorDisplay, EveryKindHasItsPrefix) {
  const struct {
    Error error;
    std::string expected;
  } cases[] = {
      {Error::config("x"), "config error: x"},
      {Error::login("Login failed: {}"), "login failed: Login failed: {}"},
      {Error::http("boom"), "HTTP error: boom"},
      {Error::websocket("closed"), "WebSocket error: closed"},
      {Error::io("Failed to read JSON: bad"), "IO error: Failed to read JSON: bad"},
      {Error::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "IO error: No such file or directory"},
      {Error::live_account_guard("U1", std::nullopt),
       "live account guard: account U1 is not a paper account (paperMoney=None). Set "
       "allow_live = true to trade on live accounts."},
      {Error::live_account_guard("U2", false),
       "live account guard: account U2 is not a paper account (paperMoney=Some(false)). Set "
       "allow_live = true to trade on live accounts."},
      {Error::live_account_guard("D3", true),
       "live account guard: account D3 is not a paper account (paperMoney=Some(true)). Set "
       "allow_live = true to trade on live accounts."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.expected);
}

TEST(ErrorDisplay, HttpStatusKeepsBodyOnlyWhenItIsText) {
  EXPECT_EQ(Error::http_status(401, "http://127.0.0.1:1/api/auth/login", "denied").display(),
            "HTTP error: HTTP 401 from http://127.0.0.1:1/api/auth/login: denied");
  EXPECT_EQ(Error::http_status(500, "http://h/x", std::string_view("\xff\xfe", 2)).display(),
            "HTTP error: HTTP 500 from http://h/x: ");
}

TEST(ErrorDisplay, HttpStatusKeepsTheFirst500CharactersOfTheBody) {
  const std::string page = std::string(499, 'p') + "\xc3\xa9" + std::string(10'000, 'q');
  EXPECT_EQ(Error::http_status(502, "http://h/x", page).text(),
            "HTTP 502 from http://h/x: " + std::string(499, 'p') + "\xc3\xa9");
  const std::string exact(500, 'e');
  EXPECT_EQ(Error::http_status(502, "http://h/x", exact).text(),
            "HTTP 502 from http://h/x: " + exact);
}

TEST(Text, FirstCharsNeverSplitsASequence) {
  EXPECT_EQ(text::first_chars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  EXPECT_EQ(text::first_chars("\xe4\xb8\xad\xe6\x96\x87", 1), "\xe4\xb8\xad");
  EXPECT_EQ(text::first_chars("abc", 10), "abc");
  EXPECT_EQ(text::first_chars("\xff"
                              "ab",
                              2),
            "\xff"
            "a");
}

TEST(Text, Utf8Validity) {
  EXPECT_TRUE(text::is_valid_utf8(""));
  EXPECT_TRUE(text::is_valid_utf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(text::is_valid_utf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xe4\xb8"));      // truncated
}

TEST(Text, Quoted) {
  EXPECT_EQ(text::quoted("ACC1"), "\"ACC1\"");
  EXPECT_EQ(text::quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

}  // namespace
}  // namespace vexmoor
