// Large messages are decoded element by element from their text; whatever
// that way cannot decode is left to the parse of the whole message, so the
// outcome is always that of the whole parse (which the traces force).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dxtrade/frames.hpp"
#include "dxtrade/large_message.hpp"
#include "dxtrade/messages_trace.hpp"
#include "dxtrade_stream_support.hpp"

namespace vexmoor::dxtrade {
namespace {

using testing::describe;
using testing::prefixed;

// `head` and `tail` around a body of `element` repeated until the message is
// large; `last`, when given, ends the body.
std::string large(std::string_view head, std::string_view element, std::string_view tail,
                  std::string_view last = {}) {
  std::string text(head);
  text += '[';
  // Adds whole elements until the size is reached, so their number depends on the element's
  // length; `last` and the tail come on top.
  while (text.size() < kLargeMessage) {
    text += element;
    text += ',';
  }
  // The loop leaves a comma behind its final element. It is removed when the array closes there,
  // and kept as the separator when `last` follows.
  if (last.empty()) {
    text.pop_back();
  } else {
    text += last;
  }
  text += ']';
  text += tail;
  return text;
}

// Two levels around 1 give [[1]].
std::string nested(std::size_t levels, std::string_view inside) {
  return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

// Leaves out the side and the issue time, which have to be derived from the negative quantity and
// createdTime. In "instruments" type stands before id, so a change of key order can be seen.
constexpr std::string_view kOrder =
    R"({"account":"default:D1","orderId":500000001,"orderCode":"OC-1","version":2,"type":"LIMIT",)"
    R"("status":"WORKING","finalStatus":false,"legs":[{"instrument":"EUR/USD","positionEffect":"OPENING",)"
    R"("price":1.0845,"legRatio":1,"quantity":1000,"filledQuantity":0,"remainingQuantity":1000,)"
    R"("averagePrice":"NaN"}],"quantity":-1000,"limitPrice":1.0845,"timeInForce":"GTC",)"
    R"("instruments":{"EUR/USD":{"type":"FOREX","id":3438}},"createdTime":1700000000000})";
constexpr std::string_view kPosition =
    R"({"uid":"p1","accountId":"default:D1","positionKey":{"instrumentId":3438,"positionCode":"PC1"},)"
    R"("quantity":1000,"cost":1084.5,"takeProfit":{"price":1.1,"orderId":7},"stopLoss":null})";
constexpr std::string_view kInstrument =
    R"({"id":3438,"symbol":"EUR/USD","description":"Euro vs US Dollar \u00e9","type":"FOREX",)"
    R"("precision":5,"lotSize":100000,"open":true,"additionalFields":{"sector":"FX","isin":"EU","n":1}})";
constexpr std::string_view kQuote =
    R"({"symbol":"EUR/USD","bid":1.0845,"ask":1.0846,"date":1700000000000})";

// Decodes each message by both ways and wants the same outcome, also where the element-wise way
// gives up or both refuse. The depth cases add the envelope and the body to the nested arrays: 125
// + 2 = 127 levels are allowed but left to the whole parse, 126 + 2 = 128 are too deep for either.
TEST(LargeMessages, DecodeAsTheWholeMessageDoes) {
  const std::string deep_allowed = nested(125, "1");  // 127 levels with the envelope and its body
  const struct {
    std::string name;
    std::string message;
    bool by_elements;  // whether the element-wise decoding takes it
  } cases[] = {
      {"orders", large(R"({"type":"ORDERS","accountId":"default:D1","body":)", kOrder, "}"), true},
      {"positions",
       large(R"({"type":"POSITIONS","accountId":"default:D1","body":)", kPosition, "}"), true},
      {"instruments", large(R"({"type":"INSTRUMENTS","body":)", kInstrument, "}"), true},
      {"quotes", large(R"({"type":"QUOTE","accountId":null,"body":)", kQuote, "}"), true},
      {"trades", large(R"({"type":"TRADE","body":)", R"({"symbol":"X","last":1.5,"time":1})", "}"),
       true},
      {"position metrics",
       large(R"({"type":"POSITION_METRICS","accountId":42,"body":)", R"({"uid":"p1","fpl":"1.5"})",
             "}"),
       true},
      {"members in another order, spaced, with others",
       large(" {\n \"body\" : ", kQuote,
             R"( , "x":{"y":[1,{"z":null}]}, "accountId" : "D1", "type" : "QUOTE" } )"),
       true},
      {"an element that does not decode",
       large(R"({"type":"INSTRUMENTS","body":)", kInstrument, "}",
             R"({"id":1,"precision":"five"})"),
       false},
      {"an element that is no JSON",
       large(R"({"type":"QUOTE","body":)", kQuote, "}", R"({"symbol":tru})"), false},
      {"an integer beyond 64 bits",
       large(R"({"type":"QUOTE","body":)", kQuote, "}", R"({"date":18446744073709551616})"), false},
      {"text after the envelope", large(R"({"type":"QUOTE","body":)", kQuote, "} x"), false},
      {"a known key given twice", large(R"({"type":"QUOTE","type":"TRADE","body":)", kQuote, "}"),
       false},
      {"an escape in a key", large(R"({"typ\u0065":"QUOTE","body":)", kQuote, "}"), false},
      {"another member that is no JSON", large(R"({"type":"QUOTE","x":[1,},"body":)", kQuote, "}"),
       false},
      {"a type without a list body", large(R"({"type":"DEEP","body":)", kQuote, "}"), false},
      {"a numeric type", large(R"({"type":7,"body":)", kQuote, "}"), false},
      {"the array form", large(R"(["QUOTE",null,)", kQuote, "]"), false},
      {"127 levels holding a value", large(R"({"type":"QUOTE","body":)", kQuote, "}", deep_allowed),
       false},
      {"128 levels", large(R"({"type":"QUOTE","body":)", kQuote, "}", nested(126, "1")), false},
  };
  for (const auto& c : cases) {
    // A message below the threshold would not put the element-wise decoding to the test, and the
    // comparison would prove nothing.
    ASSERT_GE(c.message.size(), kLargeMessage) << c.name;
    std::string padded = c.message;
    // The decoder is handed text with spare capacity behind it, as the WebSocket client's frames
    // have; growing the string in place keeps its content.
    padded.reserve(padded.size() + 64);
    EXPECT_EQ(decode_large_message(padded).has_value(), c.by_elements) << c.name;

    // The small message behind shows that the frame is read on correctly, whatever became of the
    // large one.
    const AtmosphereFrame by_elements =
        parse_atmosphere_frame(prefixed(c.message) + prefixed(R"({"type":"X"})"));
    // Declared outside the block because the result is needed after the capture, and the tracing
    // with it, has ended.
    std::optional<AtmosphereFrame> whole;
    {
      TraceCapture traces;  // the traces show messages whole: no element-wise decoding
      whole = parse_atmosphere_frame(prefixed(c.message) + prefixed(R"({"type":"X"})"));
    }
    EXPECT_EQ(describe(by_elements.messages), describe(whole->messages)) << c.name;
    // The summaries above cover just some fields, for orders the account and the count, but are
    // easy to read in a failure. This compares the messages in full.
    EXPECT_TRUE(by_elements.messages == whole->messages) << c.name;
  }
}

// Calls the element-wise decoder directly, so the filling in of missing order fields is checked on
// that way itself and not on the whole parse.
TEST(LargeMessages, OrdersAreCompletedAndNameTheirAccount) {
  const std::string message =
      large(R"({"type":"ORDERS","accountId":"default:D1","body":)", kOrder, "}");
  std::string padded = message;
  padded.reserve(padded.size() + 64);
  const std::optional<DxTradeMessage> decoded = decode_large_message(padded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->envelope_account, "default:D1");
  const auto& orders = std::get<message::Orders>(decoded->kind);
  EXPECT_EQ(orders.account_id, "default:D1");
  // The last order, not the first, so the completion must have reached the end of the list.
  const Order& order = orders.orders.back();
  EXPECT_EQ(order.instrument, "EUR/USD");
  // From the quantity of -1000: a negative one is a sale.
  EXPECT_EQ(order.side, "SELL");
  // createdTime is in milliseconds: 1700000000000 / 1000 = 1700000000 seconds after the start of
  // 1970.
  EXPECT_EQ(order.issue_time, "2023-11-14T22:13:20Z");
  // The stored text has its keys sorted, with id before type, although the message gives them the
  // other way round.
  EXPECT_EQ(order.instruments->value.text, R"({"EUR/USD":{"id":3438,"type":"FOREX"}})");
}

}  // namespace
}  // namespace vexmoor::dxtrade
