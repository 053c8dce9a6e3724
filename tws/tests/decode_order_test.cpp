// openOrder and orderStatus, whose layouts change most across versions.
#include <gtest/gtest.h>

#include <cmath>

#include "decode.hpp"
#include "wire_helpers.hpp"

namespace tws::wire {
namespace {

constexpr const char* kMax = "1.7976931348623157E308";

using test::decode_fields;

// An ordinary limit order as a gateway at 176 sends it: "None" in
// deltaNeutralOrderType and the eight delta-neutral fields after it.
std::vector<std::string> real_open_order_176() {
  return {"5",          "42",  // id, orderId
          "265598",     "AAPL",       "STK",  "",       "0",   "?",
          "",                                                          // conId .. multiplier
          "SMART",      "USD",        "AAPL", "NMS",                   // exchange .. tradingClass
          "BUY",        "10",         "LMT",  "150.25", "0.0", "DAY",  // action .. tif
          "",           "DU1234567",  "O",    "0",      "",            // ocaGroup .. orderRef
          "2001",       "1518189976", "0",    "0",      "0",   "",     // clientId .. goodAfterTime
          "",           "",           "",     "",       "",  // sharesAllocation, fa fields
          "",                                                // modelCode
          "",           "0",          "",     "",       "0",   "",
          "-1",         "0",                                 // goodTillDate .. auctionStrategy
          "",           "",           "",     "",       "",  // startingPrice .. stockRangeUpper
          "2147483647", "0",          "0",    "0",      "",    "3",  // displaySize .. ocaType
          "0",          "0",          "",     "0",      "0",   "",
          "0",               // eTradeOnly .. volatilityType
          "None",       "",  // deltaNeutralOrderType, auxPrice
          "0",          "",           "",     "",       "?",   "0",
          "0",          "",  // the delta-neutral block
          "0",          "0",          "",     "",       "",    "",
          "",                                // continuousUpdate .. comboLegsDescrip
          "0",          "0",          "0",   // combo, order combo, routing counts
          "",           "",           kMax,  // scale sizes, scalePriceIncrement
          "",           "0",          "",     "IB",     "0",   "0",
          "",           "0",          "0",                            // hedgeType .. whatIf
          "Submitted",                                                // orderState.status
          kMax,         kMax,         kMax,   kMax,     kMax,  kMax,  // what-if before/change
          "",           "",           "",     kMax,     kMax,  kMax,
          "",           "",   // after, commissions, warning
          "0",          "0",  // randomize
          "0",          "None",       kMax,   kMax,     kMax,  kMax,
          kMax,         kMax,         "0",  // conditions, adjusted
          "",           "",           "",     "0.0",    "1",   "0",
          "0",          "0",                // soft dollar .. usePriceMgmtAlgo
          "2147483647", "2147483647", "0",  // duration, postToAts, autoCancelParent
          "2147483647", "2147483647", kMax,   kMax,     kMax};  // PEG BEST / MID
}

TEST(DecodeOpenOrderTest, RealLimitOrderAt176) {
  const auto fields = real_open_order_176();
  ASSERT_EQ(fields.size(), 136u);
  ASSERT_EQ(fields[94], "Submitted");
  const auto m = decode_fields(fields, 176);
  ASSERT_TRUE(std::holds_alternative<OpenOrder>(m)) << std::get<Undecodable>(m).reason;
  const auto& o = std::get<OpenOrder>(m);
  EXPECT_EQ(o.order_id, 42);
  EXPECT_EQ(o.contract.con_id, 265598);
  EXPECT_EQ(o.contract.symbol, "AAPL");
  EXPECT_EQ(o.contract.sec_type, "STK");
  EXPECT_EQ(o.contract.currency, "USD");
  EXPECT_EQ(o.action, "BUY");
  EXPECT_EQ(o.total_quantity, 10.0);
  EXPECT_EQ(o.order_type, "LMT");
  EXPECT_EQ(o.limit_price, 150.25);
  EXPECT_EQ(o.aux_price, 0.0);
  EXPECT_EQ(o.tif, "DAY");
  EXPECT_EQ(o.account, "DU1234567");
  EXPECT_EQ(o.client_id, 2001);
  EXPECT_EQ(o.perm_id, 1518189976);
  EXPECT_EQ(o.status, "Submitted");

  // One field short (the last PEG field) no longer decodes.
  auto short_by_one = fields;
  short_by_one.pop_back();
  EXPECT_TRUE(std::holds_alternative<Undecodable>(decode_fields(short_by_one, 176)));
}

// A bracket's trailing-stop child: its OCA group, parent, and the trailing
// figures, the stop price taken from the later of its two fields.
TEST(DecodeOpenOrderTest, StopFieldsAndBracketLinks) {
  auto fields = real_open_order_176();
  fields[15] = "TRAIL";
  fields[16] = "";
  fields[17] = "0.5";
  fields[19] = "vx-41";
  fields[58] = "41";
  fields[74] = "149.5";
  fields[75] = "";
  fields[114] = "149.75";
  auto m = decode_fields(fields, 176);
  ASSERT_TRUE(std::holds_alternative<OpenOrder>(m)) << std::get<Undecodable>(m).reason;
  const auto& o = std::get<OpenOrder>(m);
  EXPECT_EQ(o.order_type, "TRAIL");
  EXPECT_EQ(o.aux_price, 0.5);
  EXPECT_EQ(o.oca_group, "vx-41");
  EXPECT_EQ(o.parent_id, 41);
  EXPECT_EQ(o.trail_stop_price, 149.75);
  EXPECT_EQ(o.trailing_percent, std::nullopt);

  // The later field unset: the earlier one stands; a percentage is read.
  fields[114] = kMax;
  fields[75] = "1.5";
  m = decode_fields(fields, 176);
  ASSERT_TRUE(std::holds_alternative<OpenOrder>(m));
  EXPECT_EQ(std::get<OpenOrder>(m).trail_stop_price, 149.5);
  EXPECT_EQ(std::get<OpenOrder>(m).trailing_percent, 1.5);

  // An ordinary order has neither.
  const auto plain = decode_fields(real_open_order_176(), 176);
  EXPECT_EQ(std::get<OpenOrder>(plain).trail_stop_price, std::nullopt);
  EXPECT_EQ(std::get<OpenOrder>(plain).parent_id, 0);
  EXPECT_EQ(std::get<OpenOrder>(plain).oca_group, "");
}

TEST(DecodeOpenOrderTest, MarketOrderKeepsItsZeroLimitPrice) {
  auto fields = real_open_order_176();
  fields[15] = "MKT";
  fields[16] = "0";
  EXPECT_EQ(std::get<OpenOrder>(decode_fields(fields, 176)).limit_price, 0.0);
  fields[16] = "";
  EXPECT_EQ(std::get<OpenOrder>(decode_fields(fields, 176)).limit_price, std::nullopt);
  fields[16] = kMax;
  EXPECT_EQ(std::get<OpenOrder>(decode_fields(fields, 176)).limit_price, std::nullopt);
}

TEST(DecodeOpenOrderTest, EmptyDeltaNeutralTypeHasNoBlock) {
  auto fields = real_open_order_176();
  fields[62] = "";
  fields.erase(fields.begin() + 64, fields.begin() + 72);
  ASSERT_EQ(fields.size(), 128u);
  const auto m = decode_fields(fields, 176);
  ASSERT_TRUE(std::holds_alternative<OpenOrder>(m));
  EXPECT_EQ(std::get<OpenOrder>(m).status, "Submitted");
}

// A message of the documented length for `sv`, every field empty but the
// ones read; all version tests true (message version 34 below 145).
struct Shape {
  std::vector<std::string> fields;
  std::size_t status_index;
};

Shape shaped(int sv, std::size_t count, bool delta_neutral) {
  const std::size_t shift = (sv < 145 ? 1 : 0) - (sv < 103 ? 1 : 0);
  std::vector<std::string> f(count, "");
  // Whole strings moved in: assigning a literal to an element makes GCC 12
  // warn falsely (-Wrestrict) at -O2.
  using std::string;
  f[0] = string("5");
  if (sv < 145) f[1] = string("34");
  f[1 + (sv < 145 ? 1 : 0)] = string("7");  // orderId
  const std::size_t dn = 62 + shift;
  std::size_t status = 86 + shift;
  if (delta_neutral) {
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(dn + 2), 8, "");
    f[dn] = string("None");
    status += 8;
  }
  f[status] = string("PreSubmitted");
  return {f, status};
}

// Between 103 and 144 the message version (34) is far below 103: a decoder
// that tested modelCode against it would lose a field here.
TEST(DecodeOpenOrderTest, FieldCountsPerServerVersion) {
  const std::pair<int, std::size_t> counts[] = {
      {100, 97},  {101, 97},  {102, 106}, {103, 107}, {105, 107}, {106, 110}, {110, 110},
      {111, 111}, {126, 111}, {127, 111}, {134, 111}, {140, 111}, {141, 112}, {142, 118},
      {144, 118}, {145, 118}, {147, 118}, {148, 119}, {150, 119}, {151, 120}, {157, 120},
      {158, 121}, {159, 121}, {160, 122}, {161, 122}, {162, 123}, {165, 123}, {166, 123},
      {169, 123}, {170, 128}, {176, 128}};
  for (const auto& [sv, count] : counts) {
    for (const bool dn : {false, true}) {
      Shape s = shaped(sv, count, dn);
      const auto m = decode_fields(s.fields, sv);
      ASSERT_TRUE(std::holds_alternative<OpenOrder>(m))
          << "sv " << sv << " dn " << dn << ": " << std::get<Undecodable>(m).reason;
      EXPECT_EQ(std::get<OpenOrder>(m).order_id, 7) << "sv " << sv;
      EXPECT_EQ(std::get<OpenOrder>(m).status, "PreSubmitted") << "sv " << sv << " dn " << dn;
      s.fields.pop_back();
      EXPECT_TRUE(std::holds_alternative<Undecodable>(decode_fields(s.fields, sv))) << "sv " << sv;
    }
  }
}

TEST(DecodeOpenOrderTest, DataDependentBlocks) {
  // Each variant inserts a block before the status and sets its trigger;
  // the status must still be found.
  struct Case {
    const char* name;
    std::size_t trigger;  // index in the plain 128-field message
    std::string value;
    std::size_t insert_at;  // where the block goes
    std::vector<std::string> block;
  };
  const Case cases[] = {
      {"combo legs", 71, "1", 72, {"1", "1", "BUY", "SMART", "0", "0", "", "-1"}},
      {"order combo legs", 72, "2", 73, {"1.5", ""}},
      {"routing params", 73, "1", 74, {"tag", "value"}},
      {"scale", 76, "0.5", 77, {"", "", "", "0", "", "", "0"}},
      {"hedge", 77, "D", 78, {"0.5"}},
      {"delta-neutral contract", 82, "1", 83, {"1", "0.5", "100"}},
      {"algo", 83, "Adaptive", 84, {"1", "adaptivePriority", "Normal"}},
  };
  for (const auto& c : cases) {
    Shape s = shaped(176, 128, false);
    s.fields[c.trigger] = c.value;
    s.fields.insert(s.fields.begin() + static_cast<std::ptrdiff_t>(c.insert_at), c.block.begin(),
                    c.block.end());
    const auto m = decode_fields(s.fields, 176);
    ASSERT_TRUE(std::holds_alternative<OpenOrder>(m))
        << c.name << ": " << std::get<Undecodable>(m).reason;
    EXPECT_EQ(std::get<OpenOrder>(m).status, "PreSubmitted") << c.name;
  }
}

TEST(DecodeOpenOrderTest, BlocksAfterTheStatus) {
  // PEG BENCH adds five fields before the conditions count.
  Shape peg = shaped(176, 128, false);
  peg.fields[15] = "PEG BENCH";
  peg.fields.insert(peg.fields.begin() + 103, {"1", "0", "0.5", "0.5", "ISLAND"});
  EXPECT_TRUE(std::holds_alternative<OpenOrder>(decode_fields(peg.fields, 176)));
  peg.fields.pop_back();
  EXPECT_TRUE(std::holds_alternative<Undecodable>(decode_fields(peg.fields, 176)));

  // Two conditions (price and time), then ignoreRth and cancelOrder.
  Shape conditions = shaped(176, 128, false);
  conditions.fields[103] = "2";
  conditions.fields.insert(conditions.fields.begin() + 104,
                           {"1", "a", "1", "150.5", "265598", "SMART", "0", "3", "o", "0",
                            "20240101 09:30:00", "0", "1"});
  EXPECT_TRUE(std::holds_alternative<OpenOrder>(decode_fields(conditions.fields, 176)));

  // An unknown condition type cannot be walked; the order is still kept.
  Shape unknown = shaped(176, 128, false);
  unknown.fields[103] = "1";
  unknown.fields[104] = "99";
  const auto m = decode_fields(unknown.fields, 176);
  ASSERT_TRUE(std::holds_alternative<OpenOrder>(m));
  EXPECT_EQ(std::get<OpenOrder>(m).status, "PreSubmitted");
}

TEST(DecodeOpenOrderTest, ImpossibleCountsDoNotDecode) {
  for (const std::size_t count_index : {71u, 72u, 73u, 103u}) {
    for (const char* count : {"-1", "1000000", "2147483647", "x"}) {
      Shape s = shaped(176, 128, false);
      s.fields[count_index] = count;
      EXPECT_TRUE(std::holds_alternative<Undecodable>(decode_fields(s.fields, 176)))
          << count_index << " = " << count;
    }
  }
}

TEST(DecodeOrderStatusTest, BothTwelveFieldLayouts) {
  const OrderStatus want{7, "Filled", 10, 0, 150.5, 1518189976, 0, 150.5, 2001, "locate", 0};
  // Below 131 a message version follows the id; there is no mktCapPrice.
  EXPECT_EQ(std::get<OrderStatus>(decode_fields({"3", "6", "7", "Filled", "10", "0", "150.5",
                                                 "1518189976", "0", "150.5", "2001", "locate"},
                                                130)),
            want);
  OrderStatus capped = want;
  capped.mkt_cap_price = 151.0;
  EXPECT_EQ(
      std::get<OrderStatus>(decode_fields({"3", "7", "Filled", "10", "0", "150.5", "1518189976",
                                           "0", "150.5", "2001", "locate", "151"},
                                          131)),
      capped);
  // The gateway capture (sv 200, same layout as 176).
  const auto real = std::get<OrderStatus>(decode_fields(
      {"3", "0", "PreSubmitted", "0", "1", "0", "1518189976", "0", "0", "0", "", "0"}, 176));
  EXPECT_EQ(real.status, "PreSubmitted");
  EXPECT_EQ(real.remaining, 1.0);
  EXPECT_TRUE(std::holds_alternative<Undecodable>(decode_fields(
      {"3", "7", "Filled", "10", "0", "150.5", "1518189976", "0", "150.5", "2001", "locate"},
      131)));
}

TEST(DecodeOrderStatusTest, OldMessageVersionsReadFewerFields) {
  const auto v3 = std::get<OrderStatus>(
      decode_fields({"3", "3", "7", "Submitted", "1", "9", "0", "55", "0"}, 120));
  EXPECT_EQ(v3.perm_id, 55);
  EXPECT_EQ(v3.client_id, 0);
}

}  // namespace
}  // namespace tws::wire
