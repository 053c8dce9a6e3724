#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dxtrade/frames.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade_stream_support.hpp"

namespace vexmoor::dxtrade {
namespace {

using testing::describe;
using testing::prefixed;

constexpr std::string_view kId = "0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b";
const std::string kQuote = R"({"type":"QUOTE","accountId":null,"body":[{"symbol":"AAPL"}]})";
const std::string kTrade = R"({"type":"TRADE","body":[{"symbol":"X","last":1}]})";

struct FrameCase {
  std::string name;
  std::string frame;
  std::optional<std::string> tracking_id;
  std::vector<std::string> messages;
  std::string traces;
};

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

std::vector<FrameCase> frame_cases() {
  const std::string greeting = std::string(kId) + "|0|X|";
  const std::string pipe_in_string = R"({"type":"NEWS","body":{"text":"a|b||c"}})";
  const std::string non_bmp = R"({"type":"NEWS","body":"é€😀|"})";
  const std::string trade_length = std::to_string(testing::utf16_length(kTrade));
  return {
      {"empty frame", "", std::nullopt, {}, ""},
      {"only separators", "||", std::nullopt, {}, ""},
      {"prefix without message", "42|", std::nullopt, {}, ""},
      {"greeting with its length",
       prefixed(greeting),
       std::string(kId),
       {},
       "[ws] Non-JSON frame part (1 chars): X\n"},
      {"greeting with a wrong length",
       "99|" + greeting,
       std::string(kId),
       {},
       "[ws] Non-JSON frame part (1 chars): X\n"},
      {"digits are not a tracking id",
       std::string(36, '7') + "|" + std::string(kId),
       std::string(kId),
       {},
       ""},
      {"second tracking id in a frame",
       std::string(kId) + "|" + "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
       std::string(kId),
       {},
       "[ws] Non-JSON frame part (36 chars): aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee\n"},
      {"one message",
       prefixed(R"({"type":"QUOTE","accountId":null,"body":[]})"),
       std::nullopt,
       {"Quotes"},
       "[ws] Got message type=QUOTE accountId=null\n"},
      {"several messages in one frame",
       prefixed(kQuote) + prefixed(kTrade) + prefixed(kQuote),
       std::nullopt,
       {"Quotes AAPL", "Trades X", "Quotes AAPL"},
       "[ws] Got message type=QUOTE accountId=null\n[ws] Got message type=TRADE accountId=null\n"
       "[ws] Got message type=QUOTE accountId=null\n"},
      {"greeting and messages",
       prefixed(greeting) + prefixed(kTrade),
       std::string(kId),
       {"Trades X"},
       "[ws] Non-JSON frame part (1 chars): X\n[ws] Got message type=TRADE accountId=null\n"},
      {"separator inside a JSON string",
       prefixed(pipe_in_string) + prefixed(kTrade),
       std::nullopt,
       {R"(Unknown NEWS {"text":"a|b||c"})", "Trades X"},
       "[ws] Got message type=NEWS accountId=null\n[ws] Got message type=TRADE accountId=null\n"},
      {"lengths count UTF-16 code units",
       prefixed(non_bmp) + prefixed(non_bmp),
       std::nullopt,
       {"Unknown NEWS \"é€😀|\"", "Unknown NEWS \"é€😀|\""},
       "[ws] Got message type=NEWS accountId=null\n[ws] Got message type=NEWS accountId=null\n"},
      {"a length counting bytes does not fit: cut at separators",
       std::to_string(kTrade.size() + 40) + "|" + kTrade,
       std::nullopt,
       {"Trades X"},
       "[ws] Got message type=TRADE accountId=null\n"},
      {"a character above U+FFFF counts two units",
       "3|é😀" + prefixed(kTrade),
       std::nullopt,
       {"Trades X"},
       "[ws] Non-JSON frame part (6 chars): é😀\n[ws] Got message type=TRADE accountId=null\n"},
      {"a length ending inside a surrogate pair does not fit: cut at separators",
       "2|é😀" + prefixed(kTrade),
       std::nullopt,
       {"Trades X"},
       "[ws] Non-JSON frame part (8 chars): é😀" + trade_length +
           "\n[ws] Got message type=TRADE accountId=null\n"},
      {"unframed message",
       kTrade,
       std::nullopt,
       {"Trades X"},
       "[ws] Got message type=TRADE accountId=null\n"},
      {"unframed message with a separator in a string falls apart",
       R"({"type":"A","x":"a|b"})",
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: A string is opened, but never closed. | raw: "
       "{\"type\":\"A\",\"x\":\"a\n"
       "[ws] Non-JSON frame part (3 chars): b\"}\n"},
      {"JSON with a separator that is not an envelope stays whole",
       prefixed(R"({"kind":"A","x":"a|b"})"),
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: missing field `type` | raw: "
       "{\"kind\":\"A\",\"x\":\"a|b\"}\n"},
      {"envelope with a numeric type",
       prefixed(R"({"type":5})"),
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: invalid type: integer `5`, expected a string at type | "
       "raw: {\"type\":5}\n"},
      {"duplicate key",
       prefixed(R"({"type":"A","type":"B"})"),
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: duplicate field `type` | raw: "
       "{\"type\":\"A\",\"type\":\"B\"}\n"},
      {"extra keys are ignored",
       prefixed(R"({"extra":[1],"type":"SUMMARY","body":[]})"),
       std::nullopt,
       {"Summaries"},
       "[ws] Got message type=SUMMARY accountId=null\n"},
      {"array form",
       prefixed(R"(["ACCOUNT_SWITCHED",7,{"accountId":"B"}])"),
       std::nullopt,
       {"AccountSwitched B"},
       "[ws] Got message type=ACCOUNT_SWITCHED accountId=7\n[ws] ACCOUNT_SWITCHED to B\n"},
      {"array form with the type alone",
       prefixed(R"(["NEWS"])"),
       std::nullopt,
       {"Unknown NEWS null"},
       "[ws] Got message type=NEWS accountId=null\n"},
      {"empty array", "[]", std::nullopt, {}, "[ws] Non-JSON frame part (2 chars): []\n"},
      {"trailing white space",
       prefixed(kTrade + " \n\t"),
       std::nullopt,
       {"Trades X"},
       "[ws] Got message type=TRADE accountId=null\n"},
      {"trailing content",
       kTrade + " x",
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: The JSON document has an improper structure: missing or "
       "superfluous commas, braces, missing keys, etc. | raw: " +
           kTrade + " x\n"},
      {"nesting of 127 levels",
       R"({"type":"DEEP","body":)" + nested_arrays(126) + "}",
       std::nullopt,
       {"Unknown DEEP " + nested_arrays(126)},
       "[ws] Got message type=DEEP accountId=null\n"},
      {"nesting of 127 levels, the innermost holding a value",
       R"({"type":"DEEP","body":)" + std::string(126, '[') + "1" + std::string(126, ']') + "}",
       std::nullopt,
       {"Unknown DEEP " + std::string(126, '[') + "1" + std::string(126, ']')},
       "[ws] Got message type=DEEP accountId=null\n"},
      {"nesting of 128 levels",
       R"({"type":"DEEP","body":)" + nested_arrays(127) + "}",
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: The JSON document was too deep (too many nested objects "
       "and arrays) | raw: {\"type\":\"DEEP\",\"body\":" +
           nested_arrays(127) + "}\n"},
      {"raw text is cut at 300 characters",
       R"({"type":"DEEP","body":)" + nested_arrays(200) + "}",
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: The JSON document was too deep (too many nested objects "
       "and arrays) | raw: {\"type\":\"DEEP\",\"body\":" +
           nested_arrays(200).substr(0, 278) + "\n"},
      {"invalid UTF-8 reaches the terminal as U+FFFD",
       "{\"type\":\"\xff\"}",
       std::nullopt,
       {},
       "[ws] Failed to parse envelope: The input is not valid UTF-8 | raw: "
       "{\"type\":\"\xEF\xBF\xBD\"}\n"},
      {"control characters reach the terminal as U+FFFD",
       "\x1b]0;owned\x07\x1b[2J\r\n",
       std::nullopt,
       {},
       "[ws] Non-JSON frame part (16 chars): "
       "\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD"
       "\xEF\xBF\xBD\n"},
  };
}

TEST(AtmosphereFrame, CutsAndDecodesFrames) {
  for (const FrameCase& c : frame_cases()) {
    TraceCapture traces;
    const AtmosphereFrame frame = parse_atmosphere_frame(c.frame);
    EXPECT_EQ(frame.tracking_id, c.tracking_id) << c.name;
    std::vector<std::string> kinds;
    for (const auto& text : describe(frame.messages)) kinds.push_back(text);
    EXPECT_EQ(kinds, c.messages) << c.name;
    EXPECT_EQ(traces.text(), c.traces) << c.name;
  }
}

TEST(AtmosphereFrame, TruncatesLongPiecesInTracesByCharacters) {
  TraceCapture traces;
  const std::string long_text = std::string(199, 'x') + "é" + "tail";
  parse_atmosphere_frame(long_text);
  EXPECT_EQ(traces.text(),
            "[ws] Non-JSON frame part (205 chars): " + std::string(199, 'x') + "é\n");
}

TEST(AtmosphereFrame, DecodesLargeMessages) {
  std::string body = "[";
  for (int i = 0; i < 50000; ++i) {
    if (i) body += ',';
    body += R"({"symbol":"S)" + std::to_string(i) + R"(","bid":1.5,"ask":2,"date":1700000000000})";
  }
  body += "]";
  const std::string frame = prefixed(R"({"type":"QUOTE","body":)" + body + "}") + prefixed(kTrade);
  const AtmosphereFrame result = parse_atmosphere_frame(frame);
  ASSERT_EQ(result.messages.size(), 2u);
  const auto& quotes = std::get<message::Quotes>(result.messages[0].kind).quotes;
  ASSERT_EQ(quotes.size(), 50000u);
  EXPECT_EQ(quotes.back().symbol, "S49999");
  EXPECT_EQ(describe(result.messages[1]), "Trades X");
  // The next small frame still decodes with the buffers released.
  EXPECT_EQ(describe(parse_atmosphere_frame(prefixed(kTrade)).messages),
            std::vector<std::string>{"Trades X"});
}

// What the first bytes of a frame tell of its size: its first message's
// length prefix, the "|" and as many bytes as the length counts.
TEST(AtmosphereFrame, ItsHeadTellsItsSize) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"5123456|{\"type\":", 5123464},
      {"42|", 45},
      {"0|", 2},
      {"", 0},
      {"512", 0},  // the prefix has not come whole
      {"|{}", 0},
      {"x|{}", 0},
      {"{\"type\":\"QUOTE\"}", 0},
      {"12345678901234567890|", 0},  // no frame is that long
  };
  for (const auto& [head, size] : cases) EXPECT_EQ(frame_size_from_head(head), size) << head;
}

// A frame as the WebSocket client hands it over: with the parser's padding.
std::string as_read(const std::string& frame) {
  std::string text;
  text.reserve(frame.size() + 64);
  text.assign(frame);
  return text;
}

std::string large_quotes_message() {
  std::string body = "[";
  for (int i = 0; i < 30000; ++i) {
    if (i) body += ',';
    body += R"({"symbol":"S)" + std::to_string(i) + R"(","bid":1.5,"ask":2,"date":1700000000000})";
  }
  return R"({"type":"QUOTE","body":)" + body + "]}";
}

TEST(AtmosphereFrame, ATakenFrameIsReleasedOnceItsLastMessageIsParsed) {
  const std::string large = prefixed(large_quotes_message());
  const std::string deep_but_allowed =
      prefixed(R"({"type":"DEEP","body":[")" + std::string(1 << 20, 'x') + "\"," +
               std::string(125, '[') + "1" + std::string(125, ']') + "]}");
  const struct {
    std::string name;
    std::string frame;
    bool tracing;
    bool released;
  } cases[] = {
      {"one large message", large, false, true},
      {"a large message, then a small one", large + prefixed(kTrade), false, false},
      {"a small message, then a large one", prefixed(kTrade) + large, false, true},
      {"traces may still quote the text", large, true, false},
      {"127 levels holding a value", deep_but_allowed, false, false},
  };
  for (const auto& c : cases) {
    std::optional<TraceCapture> traces;
    if (c.tracing) traces.emplace();
    std::string text = as_read(c.frame);
    const AtmosphereFrame taken = parse_atmosphere_frame(std::move(text));
    // NOLINTNEXTLINE(bugprone-use-after-move): checks the moved-in text was released
    EXPECT_EQ(text.capacity() == std::string().capacity(), c.released) << c.name;
    EXPECT_EQ(describe(taken.messages), describe(parse_atmosphere_frame(c.frame).messages))
        << c.name;
    EXPECT_FALSE(taken.messages.empty()) << c.name;
  }
}

}  // namespace
}  // namespace vexmoor::dxtrade
