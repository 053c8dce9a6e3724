// The answers about executions: execDetails, execDetailsEnd and
// commissionReport, and a position's P&L (pnlSingle), at every server
// version where their layouts change within 100..176.
#include <gtest/gtest.h>

#include <cmath>

#include "decode.hpp"
#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

// Builds gateway answers field by field as text, decodes them at a chosen server version and
// checks which variant alternative comes back and what it holds. Each test hands a field list to
// decode_fields, asserts the alternative, then compares members or the whole struct with the
// expected values. The server version passed in must match the one the list was built for, because
// the version decides which fields are expected and where. Shortened or garbled lists must come
// back as Undecodable. kMax is the largest double as text; the commission and P&L cases expect it
// to read as an absent value.
constexpr const char* kMax = "1.7976931348623157E308";

using test::decode_fields;

// execDetails as a gateway at `sv` sends it for request 7: the message
// version (10) below 136, modelCode from 103, lastLiquidity from 136.
std::vector<std::string> exec_details(int sv,
                                      const std::string& exec_id = "0000e0d5.0000002a.01.01") {
  // The fields are positional, so the order of these pushes is the layout. The message id comes
  // first, then the message version while there is one, and the body follows unchanged. From 136
  // the request id therefore sits at index 1 instead of 2.
  std::vector<std::string> f = {"11"};
  if (sv < 136) f.push_back("10");
  const std::vector<std::string> body = {"7",         "42",  // reqId, orderId
                                         "265598",    "AAPL",
                                         "STK",       "",
                                         "0.0",       "",
                                         "",          "ISLAND",
                                         "USD",       "AAPL",
                                         "NMS",  // contract
                                         exec_id,     "20260406  10:30:00",
                                         "DU1234567", "ISLAND",
                                         "SLD",       "4",
                                         "190.5",     "1300000001",
                                         "2001",      "0",  // permId, clientId, liquidation
                                         "10",        "189.75",
                                         "ref-1",     "",
                                         ""};  // cumQty .. evMultiplier
  f.insert(f.end(), body.begin(), body.end());
  // The two late fields go after the body in this order. At 136 and above both are present, so
  // swapping the two lines would hand "2" to model_code.
  if (sv >= 103) f.push_back("MODEL");
  if (sv >= 136) f.push_back("2");
  return f;
}

TEST(DecodeExecutionTest, ExecDetailsAtEveryLayout) {
  // The expected counts come from 1 message id plus 28 body fields, 29 in all. Version 100 adds
  // the message version for 30, and 103 adds modelCode for 31. At 136 the message version goes and
  // lastLiquidity comes, so the count stays 31 although everything from the request id on has
  // moved one place. The pairs 102/103 and 135/136 sit on either side of each change.
  const struct {
    int sv;
    std::size_t fields;
    const char* model_code;
  } cases[] = {
      {100, 30, ""},      {102, 30, ""},      {103, 31, "MODEL"},
      {135, 31, "MODEL"}, {136, 31, "MODEL"}, {176, 31, "MODEL"},
  };
  for (const auto& c : cases) {
    const auto fields = exec_details(c.sv);
    // Checks the helper before the decoder, so that a wrongly built list is not mistaken for a
    // decoding failure.
    ASSERT_EQ(fields.size(), c.fields) << c.sv;
    const Message m = decode_fields(fields, c.sv);
    // An ASSERT leaves the test on failure, before the std::get below could throw on another
    // alternative. The reason is streamed only when the check fails.
    ASSERT_TRUE(std::holds_alternative<Execution>(m))
        << c.sv << ": " << std::get<Undecodable>(m).reason;
    const auto& e = std::get<Execution>(m);
    EXPECT_EQ(e.request_id, 7) << c.sv;
    EXPECT_EQ(e.order_id, 42) << c.sv;
    EXPECT_EQ(e.contract.con_id, 265598) << c.sv;
    EXPECT_EQ(e.contract.symbol, "AAPL") << c.sv;
    EXPECT_EQ(e.contract.currency, "USD") << c.sv;
    EXPECT_EQ(e.contract.trading_class, "NMS") << c.sv;
    EXPECT_EQ(e.exec_id, "0000e0d5.0000002a.01.01") << c.sv;
    EXPECT_EQ(e.time, "20260406  10:30:00") << c.sv;
    EXPECT_EQ(e.account, "DU1234567") << c.sv;
    EXPECT_EQ(e.exchange, "ISLAND") << c.sv;
    EXPECT_EQ(e.side, "SLD") << c.sv;
    EXPECT_EQ(e.shares, 4.0) << c.sv;
    EXPECT_EQ(e.price, 190.5) << c.sv;
    EXPECT_EQ(e.perm_id, 1300000001) << c.sv;
    EXPECT_EQ(e.client_id, 2001) << c.sv;
    EXPECT_EQ(e.cum_qty, 10.0) << c.sv;
    EXPECT_EQ(e.avg_price, 189.75) << c.sv;
    EXPECT_EQ(e.order_ref, "ref-1") << c.sv;
    EXPECT_EQ(e.model_code, c.model_code) << c.sv;

    // One field short does not decode, and still names its request.
    auto short_by_one = fields;
    // The field removed differs by version: evMultiplier at 100, modelCode at 103 and 135,
    // lastLiquidity from 136. Each must count as required where it belongs to the layout.
    short_by_one.pop_back();
    const Message cut = decode_fields(short_by_one, c.sv);
    ASSERT_TRUE(std::holds_alternative<Undecodable>(cut)) << c.sv;
    // The request id comes near the front, so it has been received even though the end of the
    // message is missing. A caller can still tell which request the bad answer belongs to.
    EXPECT_EQ(std::get<Undecodable>(cut).request_id, 7) << c.sv;
  }
}

TEST(DecodeExecutionTest, OldMessageVersionsLeaveTheirFieldsOut) {
  // Message version 6 (below 7: no request id; below 8: no orderRef; below
  // 9: no multiplier, evRule and evMultiplier; below 10: no tradingClass).
  const std::vector<std::string> v6 = {"11",
                                       "6",
                                       "42",
                                       "265598",
                                       "AAPL",
                                       "STK",
                                       "",
                                       "0.0",
                                       "",
                                       "ISLAND",
                                       "USD",
                                       "AAPL",
                                       "0000e0d5.0000002a.01.01",
                                       "20260406  10:30:00",
                                       "DU1234567",
                                       "ISLAND",
                                       "BOT",
                                       "10",
                                       "190.5",
                                       "1300000001",
                                       "2001",
                                       "0",
                                       "10",
                                       "190.5",
                                       ""};
  // Server version 102 is below 103, so no modelCode is due either and the message version alone
  // decides what is left out.
  const Message m = decode_fields(v6, 102);
  ASSERT_TRUE(std::holds_alternative<Execution>(m)) << std::get<Undecodable>(m).reason;
  const auto& e = std::get<Execution>(m);
  // -1 stands for a request id the message did not carry. The order id 42 directly after the
  // message version must not be taken for it.
  EXPECT_EQ(e.request_id, -1);
  EXPECT_EQ(e.order_id, 42);
  EXPECT_EQ(e.contract.trading_class, "");
  EXPECT_EQ(e.side, "BOT");
  EXPECT_EQ(e.cum_qty, 10.0);
  EXPECT_EQ(e.order_ref, "");
  // Without a request id in the message, an undecodable one names none.
  auto short_by_one = v6;
  // Two fields have to go: the list ends with an empty string after the average price, so the
  // first pop takes that and only the second removes the 190.5 the layout needs.
  short_by_one.pop_back();
  short_by_one.pop_back();
  EXPECT_EQ(std::get<Undecodable>(decode_fields(short_by_one, 102)).request_id, std::nullopt);
}

TEST(DecodeExecutionTest, ExecDetailsEnd) {
  // This layout keeps its message version on both sides of 136, unlike execDetails, so the request
  // id stays at index 2.
  for (const int sv : {100, 136, 176}) {
    const Message m = decode_fields({"55", "1", "7"}, sv);
    ASSERT_TRUE(std::holds_alternative<ExecutionsEnd>(m)) << sv;
    EXPECT_EQ(std::get<ExecutionsEnd>(m).request_id, 7);
  }
  const Message bad = decode_fields({"55", "1", "x7"}, 176);
  ASSERT_TRUE(std::holds_alternative<Undecodable>(bad));
  // Comparing variant indexes is enough here: bad is known to be Undecodable, so an equal index
  // means that the missing request id gives the same outcome as the unreadable "x7".
  EXPECT_EQ(decode_fields({"55", "1"}, 176).index(), bad.index());
}

TEST(DecodeExecutionTest, CommissionReportIsTheSameAtEveryVersion) {
  // After the execution id come commission, currency, realised P&L, yield and the yield's date.
  // The rows keep two kinds of missing number apart: kMax becomes nullopt for the P&L or the
  // yield, while an empty yield reads as 0.0. An empty date reads as 0, the same as "0".
  const struct {
    std::vector<std::string> fields;
    CommissionReport want;
  } cases[] = {
      {{"59", "1", "0000e0d5.0000002a.01.01", "1.25", "USD", "12.5", kMax, ""},
       {"0000e0d5.0000002a.01.01", 1.25, "USD", 12.5, std::nullopt, 0}},
      // Nothing realised (the fill opened), a yield and its date.
      {{"59", "1", "0000e0d5.0000002b.01.01", "0", "EUR", kMax, "0.031", "20301231"},
       {"0000e0d5.0000002b.01.01", 0.0, "EUR", std::nullopt, 0.031, 20301231}},
      // An empty commission reads as 0, not as absent; a loss is negative.
      {{"59", "1", "x", "", "", "-3.5", "", "0"}, {"x", 0.0, "", -3.5, 0.0, 0}},
  };
  for (const int sv : {100, 135, 136, 176}) {
    for (const auto& c : cases) {
      const Message m = decode_fields(c.fields, sv);
      ASSERT_TRUE(std::holds_alternative<CommissionReport>(m)) << sv << " " << c.fields[2];
      // Compares the whole struct, so a value that lands in the wrong member fails even if every
      // field was readable.
      EXPECT_EQ(std::get<CommissionReport>(m), c.want) << sv << " " << c.fields[2];
    }
  }
  // Text where the commission belongs must fail the message, not fall back to 0 as an empty field
  // does.
  EXPECT_TRUE(std::holds_alternative<Undecodable>(
      decode_fields({"59", "1", "x", "abc", "USD", "", "", ""}, 176)));
  // Seven fields instead of eight: the date may be empty but may not be left out.
  EXPECT_TRUE(std::holds_alternative<Undecodable>(
      decode_fields({"59", "1", "x", "1", "USD", "", ""}, 176)));
}

TEST(DecodeExecutionTest, PnlSingleFieldsFollowTheServerVersion) {
  // New figures are inserted before the last field, 1905, not appended after it. At 134 a decoder
  // still using the 128 layout would take -3 for that last value. An absent member has two causes
  // here: at 128 the layout has no such field, while at 176 kMax was sent. A position of 0 or -0.5
  // is a real value and is kept.
  const struct {
    int sv;
    std::vector<std::string> fields;
    PnlSingle want;
  } cases[] = {
      {128, {"95", "9", "10", "12.5", "1905"}, {9, 10.0, 12.5, std::nullopt, std::nullopt, 1905.0}},
      {134, {"95", "9", "10", "12.5", "-3", "1905"}, {9, 10.0, 12.5, -3.0, std::nullopt, 1905.0}},
      {135, {"95", "9", "-0.5", "12.5", "-3", "7.25", "1905"}, {9, -0.5, 12.5, -3.0, 7.25, 1905.0}},
      {176,
       {"95", "9", "0", kMax, kMax, "4.5", kMax},
       {9, 0.0, std::nullopt, std::nullopt, 4.5, std::nullopt}},
  };
  for (const auto& c : cases) {
    const Message m = decode_fields(c.fields, c.sv);
    ASSERT_TRUE(std::holds_alternative<PnlSingle>(m)) << c.sv;
    EXPECT_EQ(std::get<PnlSingle>(m), c.want) << c.sv;
    auto short_by_one = c.fields;
    // Drops the last value. The remaining list at 135 is as long as a full one at 134, so only the
    // server version shows that a field is missing.
    short_by_one.pop_back();
    const Message cut = decode_fields(short_by_one, c.sv);
    ASSERT_TRUE(std::holds_alternative<Undecodable>(cut)) << c.sv;
    EXPECT_EQ(std::get<Undecodable>(cut).request_id, 9) << c.sv;
  }
  // An unset position reads as NaN, like every quantity.
  const Message unset = decode_fields({"95", "9", "", "1", "2", "3", "4"}, 176);
  // Tested apart from the table because NaN is not equal to itself, so comparing whole structs
  // could not succeed.
  ASSERT_TRUE(std::holds_alternative<PnlSingle>(unset));
  EXPECT_TRUE(std::isnan(std::get<PnlSingle>(unset).position));
}

}  // namespace
}  // namespace tws::wire
