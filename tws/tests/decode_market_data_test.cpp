// Decoding of the answers to reqMktData across the server versions, and the
// top of book made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "decode.hpp"
#include "tws/market_data.hpp"
#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

constexpr const char* kMax = "1.7976931348623157E308";

using test::decode_fields;

// What a decoded message is as a market data item; NaN sizes become -1 so
// that items compare.
std::optional<MarketDataItem> as_item(const Message& message) {
  auto item = std::visit(
      [](const auto& m) -> std::optional<MarketDataItem> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_constructible_v<MarketDataItem, M> &&
                      !std::is_same_v<M, ErrorMessage>) {
          return MarketDataItem(m);
        } else {
          return std::nullopt;
        }
      },
      message);
  if (!item) return item;
  if (auto* p = std::get_if<TickPrice>(&*item); p && std::isnan(p->size)) p->size = -1;
  if (auto* s = std::get_if<TickSize>(&*item); s && std::isnan(s->size)) s->size = -1;
  return item;
}

// Frames as sent at one server version, and what each must decode to.
TEST(DecodeMarketDataTest, FramesPerServerVersion) {
  struct Case {
    int sv;
    std::vector<std::string> fields;
    MarketDataItem want;
  };
  const Case cases[] = {
      // tickPrice: all three attribute bits from 132, pastLimit from 109 on,
      // canAutoExecute always.
      {176,
       {"1", "6", "7", "1", "187.43", "300", "7"},
       TickPrice{7, 1, 187.43, 300, true, true, true}},
      {132,
       {"1", "6", "7", "2", "187.5", "100", "6"},
       TickPrice{7, 2, 187.5, 100, false, true, true}},
      {131,
       {"1", "6", "7", "2", "187.5", "100", "7"},
       TickPrice{7, 2, 187.5, 100, true, true, false}},
      {109, {"1", "6", "7", "4", "187.4", "5", "2"}, TickPrice{7, 4, 187.4, 5, false, true, false}},
      {108, {"1", "6", "7", "4", "187.4", "5", "7"}, TickPrice{7, 4, 187.4, 5, true, false, false}},
      {100, {"1", "3", "7", "9", "186", "0", "0"}, TickPrice{7, 9, 186, 0, false, false, false}},
      // Older message versions: no mask below 3, no size below 2.
      {176, {"1", "2", "7", "1", "-1", "0"}, TickPrice{7, 1, -1, 0, false, false, false}},
      {176, {"1", "1", "7", "66", "187.1"}, TickPrice{7, 66, 187.1, -1, false, false, false}},
      {176,
       {"1", "6", "7", "2", kMax, "0", "0"},
       TickPrice{7, 2, std::numeric_limits<double>::max(), 0, false, false, false}},
      // Fractional sizes (163 and up), digit groups, unset sizes.
      {176, {"2", "6", "7", "0", "0.5"}, TickSize{7, 0, 0.5}},
      {163, {"2", "6", "7", "69", "1,200"}, TickSize{7, 69, 1200}},
      {150, {"2", "6", "7", "8", ""}, TickSize{7, 8, -1}},
      {176, {"46", "6", "7", "45", "1704205800"}, TickString{7, 45, "1704205800"}},
      {100, {"46", "6", "7", "88", "1704205800"}, TickString{7, 88, "1704205800"}},
      {176, {"45", "6", "7", "49", "0"}, TickGeneric{7, 49, 0.0}},
      {176, {"81", "7", "0.01", "9c0001", "3"}, TickReqParams{7, 0.01, "9c0001", 3}},
      {114, {"81", "7", "0.0001", "", "0"}, TickReqParams{7, 0.0001, "", 0}},
      {176, {"57", "1", "7"}, TickSnapshotEnd{7}},
      {176, {"58", "1", "7", "3"}, MarketDataTypeReport{7, MarketDataType::Delayed}},
      {100, {"58", "1", "7", "1"}, MarketDataTypeReport{7, MarketDataType::Live}},
      // Fields beyond the layout are ignored.
      {176, {"57", "1", "7", "later"}, TickSnapshotEnd{7}},
  };
  for (const auto& c : cases) {
    const Message got = decode_fields(c.fields, c.sv);
    const std::string where = "sv " + std::to_string(c.sv) + ": " + test::payload(c.fields);
    if (const auto* u = std::get_if<Undecodable>(&got)) {
      ADD_FAILURE() << where << " did not decode: " << u->reason;
      continue;
    }
    EXPECT_EQ(as_item(got), c.want) << where;
  }
}

TEST(DecodeMarketDataTest, MalformedTicksNameTheirRequest) {
  const std::vector<std::string> cases[] = {
      {"1", "6", "7", "1", "abc", "100", "1"},  // text for the price
      {"1", "6", "7", "1", "187.43", "100"},    // the mask missing at version 6
      {"2", "6", "7", "0"},                     // the size missing
      {"46", "6", "7"},                         // the value missing
      {"45", "6", "7", "49", "x"},
      {"81", "7", "0.01", "9c0001"},  // permissions missing
      {"57", "1", "7x"},
      {"58", "1", "7", "delayed"},
  };
  for (const auto& fields : cases) {
    const Message got = decode_fields(fields, 176);
    ASSERT_TRUE(std::holds_alternative<Undecodable>(got)) << test::payload(fields);
    const auto want = fields[0] == "57" ? std::nullopt : std::optional<std::int32_t>(7);
    EXPECT_EQ(std::get<Undecodable>(got).request_id, want) << test::payload(fields);
  }
}

MarketDataItem price(std::int32_t type, double value, double size = 100) {
  return TickPrice{7, type, value, size, false, false, false};
}

TEST(TopOfBookTest, LiveAndDelayedTicksFillTheSameQuote) {
  struct Case {
    const char* name;
    std::vector<MarketDataItem> items;
    TopOfBook want;
  };
  const Case cases[] = {
      {"live",
       {MarketDataTypeReport{7, MarketDataType::Live}, price(tick::kBid, 187.43),
        price(tick::kAsk, 187.45), price(tick::kLast, 187.44),
        TickString{7, tick::kLastTimestamp, "1704205800"}, price(tick::kClose, 185.0)},
       {187.43, 187.45, 187.44, 185.0, 1704205800000, false}},
      {"delayed ticks",
       {price(tick::kDelayedBid, 10.5), price(tick::kDelayedAsk, 10.6),
        price(tick::kDelayedLast, 10.55), TickString{7, tick::kDelayedLastTimestamp, "1704205801"}},
       {10.5, 10.6, 10.55, std::nullopt, 1704205801000, true}},
      {"delayed by report",
       {MarketDataTypeReport{7, MarketDataType::Delayed}, price(tick::kBid, 1.0)},
       {1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}},
      // -1, and 0 with size 0, clear a side; a zero-size last keeps the last.
      {"no quote now",
       {price(tick::kBid, 5.0), price(tick::kAsk, 6.0), price(tick::kBid, -1, 0),
        price(tick::kAsk, 0, 0), price(tick::kLast, 5.5), price(tick::kLast, -1, 0)},
       {std::nullopt, std::nullopt, 5.5, std::nullopt, std::nullopt, false}},
      {"a zero price with a size is a quote",
       {price(tick::kBid, 0, 10)},
       {0.0, {}, {}, {}, {}, false}},
      {"unset price", {price(tick::kAsk, std::numeric_limits<double>::max())}, {}},
      {"a time of 0 or of text is no time",
       {TickString{7, tick::kLastTimestamp, "0"}, TickString{7, tick::kLastTimestamp, "soon"}},
       {}},
      {"others are ignored",
       {price(tick::kHigh, 200), TickSize{7, tick::kBidSize, 5}, TickGeneric{7, tick::kHalted, 1},
        TickReqParams{7, 0.01, "x", 0}, ErrorMessage{7, 10167, "delayed", ""}, TickSnapshotEnd{7}},
       {}},
  };
  for (const auto& c : cases) {
    TopOfBook book;
    for (const auto& item : c.items) book.apply(item);
    EXPECT_EQ(book, c.want) << c.name;
  }
}

TEST(TopOfBookTest, SaysWhenSomethingChanged) {
  TopOfBook book;
  EXPECT_TRUE(book.apply(price(tick::kBid, 1.0)));
  EXPECT_FALSE(book.apply(price(tick::kBid, 1.0)));
  EXPECT_FALSE(book.apply(TickSize{7, tick::kBidSize, 3}));
  EXPECT_TRUE(book.apply(price(tick::kDelayedBid, 1.0)));  // the value stays, delayed is new
  EXPECT_FALSE(book.apply(MarketDataTypeReport{7, MarketDataType::DelayedFrozen}));
  EXPECT_TRUE(book.apply(MarketDataTypeReport{7, MarketDataType::Live}));
  EXPECT_TRUE(book.apply(price(tick::kBid, -1, 0)));
  EXPECT_FALSE(book.apply(price(tick::kBid, -1, 0)));
}

}  // namespace
}  // namespace tws::wire
