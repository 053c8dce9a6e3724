// The checks before anything is sent: request values, the trading account,
// the instrument id, the order a cancel names, and close planning.
#include "vexmoor/trading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vexmoor/account_choice.hpp"
#include "vexmoor/dxtrade/connect.hpp"
#include "vexmoor/ibkr/connect.hpp"
#include "vexmoor/testsupport/fake_broker.hpp"

namespace vexmoor {
namespace {

// NaN needs its own case because any ordered comparison with it is false: a check written as
// "refuse if <= 0" would let it through. Infinity is above zero and would pass such a check too.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives the shortest text that reads back as the same number: 50 stays "50" and 0.3 stays "0.3".
std::string fmt_number(double value) { return fmt::format("{}", value); }

// One line per order for comparison, e.g. "SELL 50.000000 AAPL MARKET DAY CLOSING 3438".
// std::to_string gives six decimals, and a missing effect or instrument id shows as "-".
std::string fmt_order(const OrderRequest& r) {
  std::string out = fmt::format("{} {} {} {}", side_name(r.side), std::to_string(r.quantity),
                                r.symbol, order_type_name(r.type));
  if (r.limit_price) out += " @" + std::to_string(*r.limit_price);
  out += fmt::format(" {} {} {}", time_in_force_name(r.time_in_force),
                     r.position_effect ? position_effect_name(*r.position_effect) : "-",
                     r.instrument_id.value_or("-"));
  return out;
}

// The shared fake broker answering from fixed values: DXtrade's
// capabilities, account 1001, `instrument` for every lookup, success for
// every request.
class FakeHandle final : public testsupport::FakeBrokerHandle {
 public:
  // The answer to any lookup, whatever the symbol. Tests assign an instrument or an error to it to
  // steer the code under test.
  Result<Instrument> instrument = Instrument{};

  FakeHandle() {
    offered = dxtrade::capabilities();
    name = offered.display_name;
    order_account = "1001";
    on_place = [](const OrderRequest&) -> Result<OrderAck> { return OrderAck{}; };
    on_cancel = [](const std::string&, const std::string&) -> Result<OrderAck> {
      return OrderAck{};
    };
    on_close = [](const std::string&, const std::string&) -> Result<OrderAck> {
      return OrderAck{};
    };
    on_search_symbol = [](const std::string&) -> Result<std::vector<SymbolSuggest>> {
      return std::vector<SymbolSuggest>{};
    };
    // Reads the member at the time of the call, so a test can change `instrument` between two
    // calls. It refers to this object, so the handle has to stay where it was made.
    on_get_instrument_info = [this](const std::string&) { return instrument; };
    on_switch_account = [](const std::string&) -> Result<void> { return {}; };
  }

  // What went to the broker: orders, closes and lookups, in order.
  std::vector<std::string> sent() const {
    // Calls of other kinds are left out. Lookups are included so a test can prove both that one
    // was made and that none was.
    std::vector<std::string> out;
    for (const auto& call : calls()) {
      if (call.operation == "place") out.push_back(fmt_order(*call.request));
      if (call.operation == "close") out.push_back("close " + call.args[0] + " " + call.args[1]);
      if (call.operation == "get_instrument_info") out.push_back("lookup " + call.args[0]);
    }
    return out;
  }
};

// A request that passes the checks as it stands. Tests spoil or change a field or two, so a
// refusal can be traced to that change.
OrderRequest limit_buy() {
  OrderRequest r;
  r.symbol = "AAPL";
  r.side = OrderSide::Buy;
  r.quantity = 10;
  r.type = OrderType::Limit;
  r.limit_price = 150.25;
  return r;
}

TEST(OrderRequestChecks, EveryBadValueNamesItsFix) {
  const struct {
    const char* name;
    // A plain function pointer is enough, as none of the changes captures anything.
    void (*change)(OrderRequest&);
    // Without a value, the request is good and must reach the broker.
    std::optional<std::string> error;
  } cases[] = {
      {"good", [](OrderRequest&) {}, std::nullopt},
      {"market",
       [](OrderRequest& r) {
         // The price has to go along with the type: a MARKET order that still has one is refused,
         // which is a case of its own below.
         r.type = OrderType::Market;
         r.limit_price.reset();
       },
       std::nullopt},
      {"zero", [](OrderRequest& r) { r.quantity = 0; },
       "Invalid quantity 0: give a number above zero, e.g. 10"},
      {"negative", [](OrderRequest& r) { r.quantity = -5; },
       "Invalid quantity -5: give a number above zero, e.g. 10"},
      {"NaN", [](OrderRequest& r) { r.quantity = kNaN; },
       "Invalid quantity nan: give a number above zero, e.g. 10"},
      {"inf", [](OrderRequest& r) { r.quantity = kInf; },
       "Invalid quantity inf: give a number above zero, e.g. 10"},
      {"price zero", [](OrderRequest& r) { r.limit_price = 0; },
       "Invalid limit price 0: give a number above zero, e.g. 150.25"},
      {"price -inf", [](OrderRequest& r) { r.limit_price = -kInf; },
       "Invalid limit price -inf: give a number above zero, e.g. 150.25"},
      {"limit without price", [](OrderRequest& r) { r.limit_price.reset(); },
       "A LIMIT order needs a limit price, e.g. --limit 150.25"},
      {"price with MARKET", [](OrderRequest& r) { r.type = OrderType::Market; },
       "A MARKET order takes no price: leave the price out, or send a LIMIT order"},
      {"stop", [](OrderRequest& r) { r.type = OrderType::Stop; },
       "A STOP order needs a stop price, e.g. --stop 190.50"},
      {"empty symbol", [](OrderRequest& r) { r.symbol.clear(); }, "The symbol is empty: give one"},
      {"control", [](OrderRequest& r) { r.symbol = "AA\x1b[2JPL"; },
       "The symbol holds a control character (0x1B): type it without one"},
      {"DEL", [](OrderRequest& r) { r.symbol = "AAPL\x7f"; },
       "The symbol holds a control character (0x7F): type it without one"},
      {"not UTF-8", [](OrderRequest& r) { r.symbol = "AAPL\xff"; },
       "The symbol is not valid UTF-8: type it again"},
  };
  for (const auto& c : cases) {
    OrderRequest r = limit_buy();
    c.change(r);
    EXPECT_EQ(check_order_request(r), c.error) << c.name;
    // Nothing that fails the checks reaches the broker.
    FakeHandle handle;
    // place() runs the same checks itself, so a caller that skips check_order_request() still
    // sends nothing bad. A good request gives exactly one call.
    const auto placed = place(handle, r);
    EXPECT_EQ(placed.ok(), !c.error.has_value()) << c.name;
    EXPECT_EQ(handle.sent().size(), c.error ? 0u : 1u) << c.name;
  }
  // Text outside ASCII is accepted as long as it is valid UTF-8 without control characters.
  EXPECT_EQ(check_name_text("order id", "EUR/USD \xC3\xA9"), std::nullopt);
}

// The time in force is typed at the edge: any case reads, anything else
// names the ones there are. (The side is typed too: no text reaches here.)
TEST(OrderRequestChecks, TimeInForceFromText) {
  EXPECT_EQ(*time_in_force_from_text("gtc"), TimeInForce::Gtc);
  EXPECT_EQ(*time_in_force_from_text("IOC"), TimeInForce::Ioc);
  EXPECT_EQ(*time_in_force_from_text("Day"), TimeInForce::Day);
  // The error repeats the text as it was typed and lists the accepted values.
  const auto fok = time_in_force_from_text("FOK");
  ASSERT_FALSE(fok);
  EXPECT_EQ(fok.error().text(), "Unknown time in force FOK: use DAY, GTC or IOC");
}

// A type or time in force the broker lacks never reaches it.
TEST(OrderRequestChecks, WhatTheBrokerDoesNotOfferIsRefusedBeforeSending) {
  FakeHandle handle;
  // Narrows what the broker offers, so that an otherwise valid LIMIT order fails on its type. The
  // error code is Unsupported, which sets it apart from a bad value.
  handle.offered.order_types = {OrderType::Market};
  handle.offered.times_in_force = {TimeInForce::Day};
  const auto limit = place(handle, limit_buy());
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().code(), ErrorCode::Unsupported);
  EXPECT_EQ(limit.error().text(),
            "LIMIT orders are not offered by DXtrade: it offers MARKET; nothing sent");
  OrderRequest gtc = limit_buy();
  // Type and price are changed so that this order passes the type check and the time in force is
  // the one thing left to refuse.
  gtc.type = OrderType::Market;
  gtc.limit_price.reset();
  gtc.time_in_force = TimeInForce::Gtc;
  const auto refused = place(handle, gtc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Time in force GTC is not offered by DXtrade; nothing sent");
  // Covers both attempts: neither led to an order or a lookup.
  EXPECT_TRUE(handle.sent().empty());
}

// The handle knows where orders would go and the state knows which account was checked. Trading
// needs both, and they must be equal.
TEST(TradingAccount, OnlyTheAccountTheGuardChecked) {
  AppState checked;
  checked.current_account.emplace().id = "1001";
  AppState other;
  other.current_account.emplace().id = "1002";
  const AppState none;
  const struct {
    const char* name;
    // An empty text is treated like no account at all; the last two rows expect the same error.
    std::optional<std::string> handle_account;
    // A pointer, so that several rows can share one state.
    const AppState* state;
    std::optional<std::string> account;
    std::string error;
  } cases[] = {
      {"same", "1001", &checked, "1001", ""},
      {"switch refused", "1001", &other, std::nullopt,
       "Orders would go to account 1001, but the account checked at connect is 1002; nothing sent. "
       "Set account.id to an account the login can switch to"},
      {"none checked", "1001", &none, std::nullopt,
       "Orders would go to account 1001, but no account was checked at connect; nothing sent. "
       "Set account.id to an account of this login"},
      {"handle has none", std::nullopt, &checked, std::nullopt,
       "No account to trade on: the broker named none; set account.id in the configuration"},
      {"handle has an empty one", "", &checked, std::nullopt,
       "No account to trade on: the broker named none; set account.id in the configuration"},
  };
  for (const auto& c : cases) {
    FakeHandle handle;
    handle.order_account = c.handle_account;
    // Gives the account id to trade on, or an error that says what to set. The caller needs no
    // comparison of its own.
    const auto account = trading_account(handle, *c.state);
    if (c.account) {
      ASSERT_TRUE(account.ok()) << c.name;
      EXPECT_EQ(*account, *c.account);
    } else {
      ASSERT_FALSE(account.ok()) << c.name;
      EXPECT_EQ(account.error().text(), c.error) << c.name;
    }
  }
}

// account.id names an account the session is not on: IBKR's login does not
// manage it (the handle trades on the shown account), or DXtrade's platform
// refused the switch (the handle would trade on the configured one).
TEST(TradingAccount, NotWhileTheConfiguredAccountIsNotInUse) {
  AppState ibkr;
  for (const char* id : {"DU111", "DU222"}) ibkr.accounts.emplace_back().id = id;
  // The first account is the one shown; the second is offered by the login but not in use.
  ibkr.current_account = ibkr.accounts[0];
  AppState dxtrade;
  for (const char* id : {"1001", "1002"}) dxtrade.accounts.emplace_back().id = id;
  dxtrade.current_account = dxtrade.accounts[0];
  AppState confirmed_only;  // the screen's worker knows the confirmed account only
  confirmed_only.current_account.emplace().id = "DU111";
  const struct {
    const char* name;
    // Compared exactly with the account shown, so "du111" does not match "DU111". Without a
    // configured account this check does not apply.
    std::optional<std::string> configured;
    // In the "switch refused" row the handle is on 1002 while 1001 is shown. The error is the one
    // about the configured account, so that check comes before the comparison of the handle with
    // the state.
    std::string handle_account;
    const AppState* state;
    std::string error;  // empty: trades on handle_account
  } cases[] = {
      {"managed", "DU111", "DU111", &ibkr, ""},
      {"none configured", std::nullopt, "DU111", &ibkr, ""},
      {"not managed", "DU999", "DU111", &ibkr,
       "Configured account DU999 is not in use: showing DU111 (the login offers DU111, DU222); "
       "nothing sent. "
       "Set account.id to an account the login can switch to"},
      {"case differs", "du111", "DU111", &ibkr,
       "Configured account du111 is not in use: showing DU111 (the login offers DU111, DU222); "
       "nothing sent. "
       "Set account.id to an account the login can switch to"},
      {"switch refused", "1002", "1002", &dxtrade,
       "Configured account 1002 is not in use: showing 1001 (the login offers 1001, 1002); nothing "
       "sent. "
       "Set account.id to an account the login can switch to"},
      {"no list", "DU999", "DU111", &confirmed_only,
       "Configured account DU999 is not in use: showing DU111; nothing sent. "
       "Set account.id to an account the login can switch to"},
  };
  for (const auto& c : cases) {
    FakeHandle handle;
    handle.order_account = c.handle_account;
    handle.configured_account = c.configured;
    const auto account = trading_account(handle, *c.state);
    if (c.error.empty()) {
      // The error is read only when the assertion fails, so error() is not called on a good
      // result.
      ASSERT_TRUE(account.ok()) << c.name << ": " << account.error().display();
      EXPECT_EQ(*account, c.handle_account) << c.name;
    } else {
      ASSERT_FALSE(account.ok()) << c.name;
      EXPECT_EQ(account.error().text(), c.error) << c.name;
    }
  }
  // The same comparison without a handle, for showing the problem before anyone trades. The notice
  // ends in a line feed and is ready to print, while the plain text has neither the tag nor the
  // advice.
  const auto mismatch = account_mismatch(std::string("DU999"), ibkr);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch_notice(*mismatch),
            "[account] Configured account DU999 is not in use: showing DU111 (the login offers "
            "DU111, DU222); "
            "nothing will be traded until account.id names an account the login can switch to\n");
  // With an empty state there is no current account to name and no list to offer, so both parts of
  // the text change.
  EXPECT_EQ(mismatch_text(*account_mismatch(std::string("1002"), AppState{})),
            "Configured account 1002 is not in use: showing no account");
}

// Whether an id is needed depends on the handle's capabilities. Where it is, a missing id is an
// error, because the order would have to go out without it.
TEST(OrderInstrumentId, LookedUpOnDxtradeOnly) {
  FakeHandle dxtrade;
  Instrument aapl;
  aapl.id = "3438";
  dxtrade.instrument = aapl;
  auto id = order_instrument_id(dxtrade, "AAPL");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "3438");

  // A 404 is read as "no such symbol" and gets its own text. The failure below says nothing about
  // the symbol, so its cause is passed on instead.
  dxtrade.instrument = Error::http_status(404, "http://127.0.0.1:1/api/instruments/info", "{}");
  id = order_instrument_id(dxtrade, "XYZ");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(),
            "Unknown symbol XYZ: the platform has no such instrument (vexmoor-cli search finds "
            "symbols); nothing sent");

  dxtrade.instrument = Error::http("Timeout was reached");
  id = order_instrument_id(dxtrade, "XYZ");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(),
            "Cannot look up symbol XYZ: HTTP error: Timeout was reached; nothing sent");

  // The lookup succeeds but brings no id, which is refused just like a failed lookup.
  dxtrade.instrument = Instrument{};
  id = order_instrument_id(dxtrade, "AAPL");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().text(), "The platform gave no instrument id for AAPL; nothing sent");

  FakeHandle ibkr;
  // These capabilities ask for no instrument id, so the result is a success without a value and no
  // lookup is made.
  ibkr.offered = ibkr::capabilities();
  id = order_instrument_id(ibkr, "AAPL");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, std::nullopt);
  EXPECT_TRUE(ibkr.sent().empty());
}

// The quantity is divided by the step and the whole multiples on both sides are offered: 1500 /
// 1000 is 1.5, which gives 1000 or 2000. For 500 the lower one would be 0, which is not a valid
// quantity, so only 1000 is named.
TEST(QuantityStep, AQuantityOffTheStepNamesTheNearestValidOnes) {
  const struct {
    double quantity;
    // No value, zero and NaN all mean that no usable step is known, and the quantity is then let
    // through.
    std::optional<double> step;
    const char* refusal;  // empty: may go out
  } cases[] = {
      {1500, 1000,
       "1500 is not a multiple of the quantity step 1000 of EUR/USD: send 1000 or 2000; nothing "
       "sent"},
      {500, 1000,
       "500 is not a multiple of the quantity step 1000 of EUR/USD: send 1000; nothing sent"},
      {1.005, 0.01,
       "1.005 is not a multiple of the quantity step 0.01 of EUR/USD: send 1 or 1.01; nothing "
       "sent"},
      {2000, 1000, ""},
      {0.3, 0.1, ""},  // 0.3 / 0.1 is 2.9999... in binary
      {0.07, 0.01, ""},
      {1500, std::nullopt, ""},
      {1500, 0.0, ""},
      {1500, kNaN, ""},
  };
  for (const auto& c : cases) {
    // The division needs a tolerance: 0.3 in steps of 0.1 comes out just below 3 and must still
    // count as a multiple.
    const auto refusal = check_quantity_step(c.quantity, c.step, "EUR/USD");
    // The -1 only stands in for a missing step in the failure message.
    EXPECT_EQ(refusal.value_or(""), c.refusal)
        << c.quantity << " in steps of " << c.step.value_or(-1);
  }
}

// One lookup serves three purposes: the instrument id, the symbol as the broker lists it, and the
// quantity step. Which of the first two is used depends on the capabilities of the handle.
TEST(PrepareOrderRequest, LooksTheSymbolUpOnceWhereTheBrokerNeedsIt) {
  Instrument eurusd;
  eurusd.id = "3438";
  eurusd.symbol = "EUR/USD";
  eurusd.quantity_increment = 1000;
  OrderRequest request = limit_buy();
  request.symbol = "EUR/USD";
  // Two steps of 1000, so the quantity check passes at first; the later 1500 is one and a half.
  request.quantity = 2000;

  // DXtrade: the instrument id goes in, the symbol stays as typed.
  FakeHandle dxtrade;
  dxtrade.instrument = eurusd;
  auto prepared = prepare_order_request(dxtrade, request);
  ASSERT_TRUE(prepared.ok()) << prepared.error().display();
  EXPECT_EQ(prepared->instrument_id, "3438");
  EXPECT_EQ(prepared->symbol, "EUR/USD");
  EXPECT_EQ(dxtrade.sent(), std::vector<std::string>{"lookup EUR/USD"});

  request.quantity = 1500;
  // Clears the earlier lookup, so the list below shows the calls of the second attempt alone.
  dxtrade.forget_calls();
  prepared = prepare_order_request(dxtrade, request);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().text(),
            "1500 is not a multiple of the quantity step 1000 of EUR/USD: send 1000 or 2000; "
            "nothing sent");
  EXPECT_EQ(prepared.error().code(), ErrorCode::InvalidRequest);
  // The lookup is made even though the request is then refused, because the step is known only
  // from its answer.
  EXPECT_EQ(dxtrade.sent(), std::vector<std::string>{"lookup EUR/USD"});

  // IBKR: the symbol goes out as the lookup lists it; an unknown one is
  // refused.
  FakeHandle ibkr;
  ibkr.offered = ibkr::capabilities();
  Instrument aapl;
  aapl.id = "265598";
  aapl.symbol = "AAPL";
  ibkr.instrument = aapl;
  OrderRequest lower = limit_buy();
  lower.symbol = "aapl";
  prepared = prepare_order_request(ibkr, lower);
  ASSERT_TRUE(prepared.ok()) << prepared.error().display();
  // The typed "aapl" is replaced by the listed "AAPL", while the id found is not put into the
  // request.
  EXPECT_EQ(prepared->symbol, "AAPL");
  EXPECT_EQ(prepared->instrument_id, std::nullopt);
  EXPECT_EQ(ibkr.sent(), std::vector<std::string>{"lookup aapl"});

  // The NotFound code makes this an unknown symbol. The next error is also of the config kind but
  // has another code, so it is reported as a lookup that failed.
  ibkr.instrument = Error::config("No contract found for NOSUCH").with_code(ErrorCode::NotFound);
  lower.symbol = "NOSUCH";
  prepared = prepare_order_request(ibkr, lower);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().text(), "Unknown symbol NOSUCH: nothing sent");
  EXPECT_EQ(prepared.error().code(), ErrorCode::NotFound);

  ibkr.instrument = Error::config("Contract details failed: the connection to TWS/Gateway closed")
                        .with_code(ErrorCode::ConnectionLost);
  prepared = prepare_order_request(ibkr, lower);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().text(),
            "Cannot look up symbol NOSUCH: config error: Contract details failed: the connection "
            "to TWS/Gateway "
            "closed; nothing sent");

  // A broker whose orders need no lookup: nothing is asked; a request that
  // cannot go out is refused before any lookup.
  FakeHandle plain;
  // With both flags off there is no use for an answer, so the symbol goes out as typed, even one
  // that a lookup would not find.
  plain.offered.orders_carry_instrument_id = false;
  plain.offered.orders_use_looked_up_symbol = false;
  prepared = prepare_order_request(plain, lower);
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(prepared->symbol, "NOSUCH");
  EXPECT_TRUE(plain.sent().empty());
  lower.quantity = 0;
  EXPECT_FALSE(prepare_order_request(ibkr, lower).ok());
  // The three earlier lookups: aapl and twice NOSUCH. The request with quantity 0 added none, as
  // its values are checked first.
  EXPECT_EQ(ibkr.sent().size(), 3u);
}

// An account without a value means that the broker did not say which account the order is in.
Order pending(std::string id, std::string chain, std::optional<std::string> account,
              std::string status) {
  Order o;
  o.order_id = std::move(id);
  o.order_chain_id = std::move(chain);
  o.account = std::move(account);
  o.status = std::move(status);
  return o;
}

// An order is found by either id if it is still pending and its account is the given one or
// unknown. So 12 is found without an account, 13 is in another account, and 14 is already filled.
TEST(FindPendingOrder, ByOrderIdOrChainIdInTheAccount) {
  const std::vector<Order> orders = {
      pending("11", "C11", "1001", "WORKING"),
      pending("12", "C12", std::nullopt, "PENDING"),
      pending("13", "C13", "1002", "WORKING"),
      pending("14", "C14", "1001", "FILLED"),
  };
  const struct {
    const char* id;
    std::optional<std::string> found;
  } cases[] = {
      {"11", "11"},         {"C11", "11"},        {"12", "12"},         {"C12", "12"},
      {"13", std::nullopt}, {"14", std::nullopt}, {"99", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto order = find_pending_order(orders, "1001", c.id);
    // A failed search and a missing id both become "no value", so one comparison covers the rows
    // that find an order and those that do not.
    EXPECT_EQ(order.ok() ? order->order_id : std::nullopt, c.found) << c.id;
    if (!order.ok()) {
      EXPECT_EQ(order.error().text(),
                std::string("No pending order ") + c.id +
                    " in account 1001 (vexmoor-cli orders --json lists them)");
    }
  }
  // Cancelling names the order chain where there is one and falls back to the order id when the
  // chain id is empty.
  EXPECT_EQ(cancel_id(pending("11", "C11", "1001", "WORKING")), "C11");
  EXPECT_EQ(cancel_id(pending("11", "", "1001", "WORKING")), "11");
}

// A negative quantity is a short position. The default instrument id is the one the closing orders
// are checked for below.
Position held(std::string code, std::optional<std::string> symbol, double quantity,
              std::string account = "1001", std::string instrument_id = "3438") {
  Position p;
  p.account_id = std::move(account);
  p.position_key = PositionKey{std::move(instrument_id), std::move(code)};
  p.symbol = std::move(symbol);
  p.quantity = quantity;
  return p;
}

// The target may be a position code or a symbol. A whole close has no order in its plan; half a
// close has a market order on the opposite side, with the quantity rounded down to the step.
TEST(PlanClose, WhichPositionAndWhatGoesOut) {
  const std::vector<Position> positions = {
      held("P1", "AAPL", 101),
      held("P2", "EUR/USD", 2500),
      held("P3", "EUR/USD", -1000),
      held("P4", "MSFT", 5, "1002"),
      held("P5", "TSLA", 0),
      held("P6", std::nullopt, 0.3),
      held("P7", "KO", -7),
      held("P8", "KO2", 1),
      held("P9", std::nullopt, 3, "1001", "42"),
  };
  // The platform's positions often name only their instrument.
  std::vector<Instrument> instruments(1);
  // Position P9 has no symbol, only the id 42. This entry is what lets the target "GBP/USD" find
  // it.
  instruments[0].id = "42";
  instruments[0].symbol = "GBP/USD";
  const struct {
    const char* target;
    bool half;
    // Without a step, or with 0, whole units are used: half of 101 is 50.5, so 50 goes out and 51
    // remain. With 1000, half of 2500 is 1250, so 1000 goes out and 1500 remain.
    std::optional<double> increment;
    std::string expected;  // "code side quantity remaining" or the error
  } cases[] = {
      {"AAPL", false, std::nullopt, "P1 whole 0"},
      {"P3", false, std::nullopt, "P3 whole 0"},
      {"GBP/USD", false, std::nullopt, "P9 whole 0"},
      {"AAPL", true, std::nullopt, "P1 SELL 50 51"},
      {"KO", true, std::nullopt, "P7 BUY 3 -4"},
      {"P2", true, 1000.0, "P2 SELL 1000 1500"},
      {"P6", true, 0.1, "error: Position P6 has no symbol to send a closing order for"},
      {"P2", true, 0.0, "P2 SELL 1250 1250"},
      {"KO2", true, std::nullopt,
       "error: Half of position KO2 (1) rounds down to nothing in steps of 1; close it whole "
       "instead"},
      {"EUR/USD", false, std::nullopt,
       "error: Several positions in EUR/USD: P2, P3; give the position code of the one to close"},
      {"MSFT", false, std::nullopt,
       "error: No open position in MSFT in account 1001 (vexmoor-cli positions lists them)"},
      {"TSLA", false, std::nullopt,
       "error: No open position in TSLA in account 1001 (vexmoor-cli positions lists them)"},
  };
  for (const auto& c : cases) {
    // Positions of another account and those with quantity 0 do not count as open, which is why
    // MSFT and TSLA are not found. Two positions in one symbol are refused rather than picked
    // from.
    const auto plan = plan_close(positions, instruments, "1001", c.target, c.half, c.increment);
    std::string got;
    if (!plan.ok()) {
      got = "error: " + plan.error().text();
    } else if (!plan->order) {
      // No order means that the broker is asked to close the position itself, so nothing remains.
      got = plan->position_code + " whole " + fmt_number(plan->remaining);
    } else {
      // What remains keeps the sign of the position: half of -7 is bought back as 3 and leaves -4.
      got = plan->position_code + " " + std::string(side_name(plan->order->side)) + " " +
            fmt_number(plan->order->quantity) + " " + fmt_number(plan->remaining);
      EXPECT_EQ(plan->order->type, OrderType::Market);
      // Marked as closing, so the order is meant to reduce the position and not to open one the
      // other way.
      EXPECT_EQ(plan->order->position_effect, PositionEffect::Closing);
      EXPECT_EQ(plan->order->instrument_id, "3438");
      EXPECT_EQ(plan->order->limit_price, std::nullopt);
    }
    EXPECT_EQ(got, c.expected) << c.target;
  }
}

TEST(PlanClose, FractionalIncrementsLeaveNoBinaryTail) {
  const auto plan = plan_close({held("P1", "BTC", 0.7)}, "1001", "BTC", true, 0.1);
  ASSERT_TRUE(plan.ok());
  // Half of 0.7 is 0.35, which is three steps of 0.1. Plain multiplication gives
  // 0.30000000000000004, so this exact comparison holds only if the result is tidied.
  EXPECT_EQ(plan->order->quantity, 0.3);
  EXPECT_EQ(plan->remaining, 0.7 - 0.3);
}

TEST(PlanClose, HalfInTheStepsOfTheInstrumentLookedUp) {
  // The position's own id differs from the looked-up one, so the result shows which of the two
  // went into the order.
  const std::vector<Position> positions = {held("P1", "EUR/USD", 2500, "1001", "old-id")};
  Instrument eurusd;
  eurusd.id = "3438";
  eurusd.quantity_increment = 1000;
  const struct {
    const char* broker;
    // The lookup brings the step, which brings 1250 down to 1000. If it fails the close still goes
    // ahead, with whole units and the id of the position, so 1250 goes out.
    Result<Instrument> instrument;
    double quantity;
    // DXtrade's orders carry the looked-up id. For IBKR only the step is taken from the lookup and
    // the position's id stays.
    const char* instrument_id;
  } cases[] = {
      {"dxtrade", eurusd, 1000, "3438"},
      {"ibkr", eurusd, 1000, "old-id"},
      {"dxtrade", Error::http("Timeout was reached"), 1250, "old-id"},
  };
  for (const auto& c : cases) {
    FakeHandle handle;
    handle.offered =
        std::string_view(c.broker) == "ibkr" ? ibkr::capabilities() : dxtrade::capabilities();
    handle.instrument = c.instrument;
    const auto plan = plan_close(handle, positions, {}, "1001", "EUR/USD", true);
    ASSERT_TRUE(plan.ok()) << c.broker;
    EXPECT_EQ(plan->order->quantity, c.quantity) << c.broker;
    EXPECT_EQ(plan->order->instrument_id, c.instrument_id) << c.broker;
    EXPECT_EQ(handle.sent(), std::vector<std::string>{"lookup EUR/USD"});
  }
  // A whole close needs no lookup.
  FakeHandle handle;
  // Closing whole needs neither a step nor an order, so the broker is not asked about the
  // instrument.
  ASSERT_TRUE(plan_close(handle, positions, {}, "1001", "P1", false).ok());
  EXPECT_TRUE(handle.sent().empty());
}

// The plan decides the path: without an order, the position code and symbol go out as a close
// request; with one, the order is placed. Half of 101 goes out as 50.
TEST(SendClose, CloseRequestOrClosingOrder) {
  FakeHandle handle;
  const std::vector<Position> positions = {held("P1", "AAPL", 101)};
  ASSERT_TRUE(send_close(handle, *plan_close(positions, "1001", "P1", false)).ok());
  ASSERT_TRUE(send_close(handle, *plan_close(positions, "1001", "AAPL", true)).ok());
  EXPECT_EQ(handle.sent(), (std::vector<std::string>{
                               "close P1 AAPL",
                               "SELL 50.000000 AAPL MARKET DAY CLOSING 3438",
                           }));
}

}  // namespace
}  // namespace vexmoor
