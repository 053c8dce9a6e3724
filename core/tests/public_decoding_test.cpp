// The public ways to decode what the DXtrade platform sends, for tools that
// replay captured text: they give what the adapter itself decodes.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "dxtrade/frames.hpp"
#include "dxtrade/stream.hpp"
#include "dxtrade_stream_support.hpp"
#include "model/json/records.hpp"
#include "vexmoor/dxtrade/stream_text.hpp"
#include "vexmoor/records_decode.hpp"

namespace vexmoor {
namespace {

using dxtrade::testing::prefixed;

// Each list goes through the public function and through the internal decoder, and the two results
// must be equal, so a change to a record's decoder has to reach both ways.
TEST(RecordsFromJson, DecodeListsAsTheAdapterDoes) {
  const std::string orders =
      R"([{"orderId":7,"orderChainId":"c7","instrument":"EUR/USD","status":"WORKING",
                                 "legs":[{"instrumentId":1,"quantity":"2","price":1.5}]},{"orderId":"8"}])";
  const auto decoded = orders_from_json(orders);
  ASSERT_TRUE(decoded.ok()) << decoded.error().display();
  EXPECT_EQ(*decoded, *json::decode_json<std::vector<Order>>(orders));
  ASSERT_EQ(decoded->size(), 2u);
  // The id was sent as the number 7 and is held as text.
  EXPECT_EQ((*decoded)[0].order_id, "7");

  const std::string positions = R"([{"uid":"p1","accountId":"D1","quantity":3,
                                    "positionKey":{"instrumentId":9,"positionCode":"PC1"}}])";
  EXPECT_EQ(*positions_from_json(positions), *json::decode_json<std::vector<Position>>(positions));
  const std::string instruments = R"([{"id":1,"symbol":"EUR/USD","precision":5}])";
  EXPECT_EQ(*instruments_from_json(instruments),
            *json::decode_json<std::vector<Instrument>>(instruments));

  // The three fail at different depths: no JSON, a map where a list belongs, and a list whose
  // element is no order. All three come out as the same error kind.
  for (const char* bad : {"not json", "{}", "[1]"}) {
    const auto failed = orders_from_json(bad);
    ASSERT_FALSE(failed.ok()) << bad;
    EXPECT_EQ(failed.error().kind(), Error::Kind::Io) << bad;
  }
}

TEST(StreamText, FramesDecodeAsTheReaderDecodesThem) {
  // The stray text between the two prefixed messages must be skipped without losing the TRADE
  // after it, so the count stays 2.
  const std::string frame =
      prefixed(R"({"type":"QUOTE","body":[{"symbol":"X","bid":1,"ask":2}]})") + "junk|" +
      prefixed(R"({"type":"TRADE","body":[{"symbol":"Y","last":3}]})");
  EXPECT_EQ(dxtrade::decoded_message_count(frame), 2u);

  std::vector<PriceQuote> expected;
  // Turning a message into events consumes it, so each comparison parses the frame afresh.
  for (dxtrade::DxTradeMessage& message : dxtrade::parse_atmosphere_frame(frame).messages) {
    for (BrokerEvent& event : std::move(message).into_broker_events()) {
      expected.push_back(std::get<event::Quote>(event).quote);
    }
  }
  std::vector<PriceQuote> quotes;
  // A TRADE also arrives as a quote event, which is why two quotes come from one QUOTE and one
  // TRADE.
  for (const BrokerEvent& event : dxtrade::frame_events(frame)) {
    ASSERT_TRUE(std::holds_alternative<event::Quote>(event));
    quotes.push_back(std::get<event::Quote>(event).quote);
  }
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(quotes, expected);

  // One state takes the whole frame in a single call, the other takes it message by message; their
  // quotes must end up the same.
  AppState replayed;
  dxtrade::apply_frame(replayed, frame);
  AppState read;
  for (dxtrade::DxTradeMessage& message : dxtrade::parse_atmosphere_frame(frame).messages) {
    dxtrade::apply_message(read, std::move(message));
  }
  EXPECT_EQ(replayed.quotes, read.quotes);
  EXPECT_EQ(replayed.quotes.at("X").bid, 1.0);
  EXPECT_EQ(replayed.quotes.at("Y").last, 3.0);
}

}  // namespace
}  // namespace vexmoor
