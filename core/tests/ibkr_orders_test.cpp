// Order entry and lookups against tws-sim, checked by what the gateway got.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include <fmt/format.h>

#include "ibkr_test_support.hpp"
#include "order_requests.hpp"

namespace vexmoor::ibkr {
namespace {

using test::LineCollector;
using test::TwsSim;

// The tests below depend on these values. Each account has one position of its own, so an answer
// shows which account was asked for; the one open order belongs to DU2. EURX has no description
// and an unknown type, and ZERO has a tick of 0 and neither multiplier nor hours, to cover the
// fields a lookup leaves unset.
constexpr const char* kScenario = R"({
  "managed_accounts": ["DU1", "DU2"],
  "next_valid_id": 100,
  "positions": [
    {"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150},
    {"account": "DU2", "conId": 2, "symbol": "MSFT", "position": 5, "avgCost": 300}
  ],
  "open_orders": [
    {"orderId": 7, "account": "DU2", "symbol": "MSFT", "action": "SELL", "totalQuantity": 5,
     "orderType": "MKT", "status": "PreSubmitted"}
  ],
  "symbol_samples": [
    {"conId": 12087792, "symbol": "EUR", "secType": "CASH", "description": "European Monetary Union Euro"},
    {"conId": 3, "symbol": "EURX", "secType": "XYZ"}
  ],
  "contract_details": [
    {"symbol": "AAPL", "conId": 265598, "minTick": 0.01, "longName": "APPLE INC", "multiplier": "100",
     "tradingHours": "20260406:0400-20260406:2000;20260407:CLOSED"},
    {"symbol": "ZERO", "conId": 9, "minTick": 0, "longName": "ZERO TICK CORP"}
  ]
})";

// Each test gets its own simulator and connection, so the request log starts without orders and a
// test may count what it sent. The handle starts on account DU1.
class IbkrOrders : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests use sim and handle
  // without checking them again.
  void SetUp() override {
    sim = TwsSim::start(kScenario);
    ASSERT_TRUE(sim);
    handle = test::make_handle(*sim, "DU1");
    ASSERT_TRUE(handle->client().ok());
  }

  // Places an order for 10 AAPL and returns its id, taken from the answer text. A refusal is
  // recorded as a failure and gives -1, because ASSERT macros need a function that returns void.
  int place(OrderSide side, OrderType type, std::optional<double> price, TimeInForce tif) {
    auto placed =
        handle->place(vexmoor::testing::order_request("AAPL", side, 10, type, price, tif));
    if (!placed) {
      ADD_FAILURE() << placed.error().display();
      return -1;
    }
    const std::string& text = placed->answer;
    EXPECT_TRUE(text.starts_with("Order ") && text.ends_with(" submitted")) << text;
    EXPECT_FALSE(placed->answer_from_broker) << "TWS answers on the stream";
    // "Order " has 6 characters and " submitted" has 10, hence the 16: "Order 100 submitted" is 19
    // long, so 3 characters from position 6 give "100".
    EXPECT_EQ(placed->order_id, text.substr(6, text.size() - 16));
    // The text passed still ends in " submitted"; stoi stops at the first character that is not a
    // digit.
    return std::stoi(text.substr(6));
  }

  // The placeOrder request of that id as the gateway read it; placing does
  // not wait for the gateway, so the log may need a moment.
  nlohmann::json placed_order(int order_id) {
    // The log is read at least once and then every 10 ms until the deadline, so a fast gateway
    // costs no wait and a missing order fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + test::kWait;
    do {
      for (const auto& request : sim->requests_named("placeOrder")) {
        // The first match wins: for an id that was placed again by a modify this is the original
        // request, not the newer one.
        if (request["fields"]["orderId"] == order_id) return request["fields"];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "order " << order_id << " was not placed";
    return {};
  }

  // Members are destroyed in reverse order: the handle goes first, then the simulator it talks to,
  // and the collector last. Keep this order when adding members.
  LineCollector lines;
  std::unique_ptr<TwsSim> sim;
  std::shared_ptr<IbkrHandle> handle;
};

TEST_F(IbkrOrders, MarketAndLimitOrdersAsSent) {
  const int market = place(OrderSide::Buy, OrderType::Market, std::nullopt, TimeInForce::Day);
  auto fields = placed_order(market);
  EXPECT_EQ(fields["action"], "BUY");
  EXPECT_EQ(fields["orderType"], "MKT");
  EXPECT_EQ(fields["totalQuantity"], 10);
  // A price the order does not have reaches the gateway as unset, which the log shows as null, not
  // as 0.
  EXPECT_EQ(fields["lmtPrice"], nullptr);
  EXPECT_EQ(fields["tif"], "DAY");
  EXPECT_EQ(fields["account"], "DU1");
  EXPECT_EQ(fields["contract.symbol"], "AAPL");
  EXPECT_EQ(fields["contract.secType"], "STK");
  EXPECT_EQ(fields["contract.exchange"], "SMART");
  EXPECT_EQ(fields["contract.currency"], "USD");
  EXPECT_EQ(fields["transmit"], true);

  // The account is taken when an order is placed: the same handle sends the next order for DU2,
  // while the one above went out for DU1.
  ASSERT_TRUE(handle->switch_account("DU2").ok());
  const int limit = place(OrderSide::Sell, OrderType::Limit, 101.5, TimeInForce::Gtc);
  fields = placed_order(limit);
  EXPECT_EQ(fields["action"], "SELL");
  EXPECT_EQ(fields["orderType"], "LMT");
  EXPECT_EQ(fields["lmtPrice"], 101.5);
  EXPECT_EQ(fields["tif"], "GTC");
  EXPECT_EQ(fields["account"], "DU2");

  EXPECT_EQ(
      placed_order(place(OrderSide::Buy, OrderType::Market, std::nullopt, TimeInForce::Ioc))["tif"],
      "IOC");
}

// auxPrice has two uses: the stop price of STP and STP LMT, and the trailing amount of TRAIL. A
// trailing percentage goes into its own field and leaves auxPrice unset, so 0.5 as an amount and
// 1.5 as a percentage end up in different fields.
TEST_F(IbkrOrders, StopsAndTrailingStopsAsSent) {
  struct Case {
    const char* name;
    OrderType type;
    std::optional<double> limit, stop, amount, percent;
    const char* order_type;
    nlohmann::json lmt, aux, trailing_percent;
  };
  // The four optional inputs are in the order limit, stop, amount, percent; the three values after
  // the type text are the expected lmtPrice, auxPrice and trailingPercent.
  const Case cases[] = {
      {"stop", OrderType::Stop, {}, 148.5, {}, {}, "STP", nullptr, 148.5, nullptr},
      {"stop-limit", OrderType::StopLimit, 148.0, 148.5, {}, {}, "STP LMT", 148.0, 148.5, nullptr},
      {"trail", OrderType::TrailingStop, {}, {}, 0.5, {}, "TRAIL", nullptr, 0.5, nullptr},
      {"trail percent", OrderType::TrailingStop, {}, {}, {}, 1.5, "TRAIL", nullptr, nullptr, 1.5},
  };
  for (const Case& c : cases) {
    // The helper takes only the limit price; the stop and trailing values are set on the request
    // afterwards.
    OrderRequest request = vexmoor::testing::order_request("AAPL", OrderSide::Sell, 10, c.type,
                                                           c.limit, TimeInForce::Gtc);
    request.stop_price = c.stop;
    request.trailing_amount = c.amount;
    request.trailing_percent = c.percent;
    auto placed = handle->place(request);
    ASSERT_TRUE(placed) << c.name << ": " << placed.error().display();
    const auto fields = placed_order(std::stoi(*placed->order_id));
    EXPECT_EQ(fields["orderType"], c.order_type) << c.name;
    EXPECT_EQ(fields["lmtPrice"], c.lmt) << c.name;
    EXPECT_EQ(fields["auxPrice"], c.aux) << c.name;
    EXPECT_EQ(fields["trailingPercent"], c.trailing_percent) << c.name;
    // No starting stop price is sent for a trailing stop, nor for the other types here.
    EXPECT_EQ(fields["trailStopPrice"], nullptr) << c.name;
    EXPECT_EQ(fields["action"], "SELL") << c.name;
    EXPECT_EQ(fields["transmit"], true) << c.name;
    // Parent 0 marks an order that stands alone; the children of a bracket carry the entry's id
    // instead.
    EXPECT_EQ(fields["parentId"], 0) << c.name;
  }
}

// A bracket is three placeOrders with consecutive ids: the entry and the
// take-profit held, the stop-loss transmitting them all; the children on
// the other side, naming the entry and sharing an OCA group.
TEST_F(IbkrOrders, ABracketIsThreeLinkedOrders) {
  OrderRequest request = vexmoor::testing::order_request("AAPL", OrderSide::Buy, 10,
                                                         OrderType::Limit, 150.0, TimeInForce::Gtc);
  // Protection takes the stop-loss first and the take-profit second, while the ids run the other
  // way: with entry 100 the take-profit is 101 and the stop-loss 102.
  request.protection = Protection{145.0, 160.0};
  request.client_ref = "vx-00000000abcd";
  auto placed = handle->place(request);
  ASSERT_TRUE(placed) << placed.error().display();
  const int entry = std::stoi(*placed->order_id);
  EXPECT_EQ(placed->take_profit_order_id, std::to_string(entry + 1));
  EXPECT_EQ(placed->stop_loss_order_id, std::to_string(entry + 2));
  EXPECT_EQ(placed->answer,
            fmt::format("Order {} submitted with take-profit order {} and stop-loss order {}",
                        entry, entry + 1, entry + 2));
  // place() returns before the gateway has read the orders, so the log is complete only after this
  // wait.
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 3));
  const auto sent = sim->requests_named("placeOrder");
  ASSERT_EQ(sent.size(), 3u);
  const std::string group = fmt::format("vx-bracket-{}", entry);
  // The expected orders in the sequence they must arrive. The entry has no parent and no OCA
  // group; both children have the entry as parent and the group made from its id, for example
  // "vx-bracket-100". Only the last order has transmit set: set on an earlier one, it would
  // release that order before the rest of the bracket is there.
  const struct {
    int id;
    const char* action;
    const char* type;
    nlohmann::json lmt, aux;
    int parent;
    const char* oca;
    bool transmit;
    const char* ref;  // the entry's reference finds it; its children's name it
  } want[] = {
      {entry, "BUY", "LMT", 150.0, nullptr, 0, "", false, "vx-00000000abcd"},
      {entry + 1, "SELL", "LMT", 160.0, nullptr, entry, group.c_str(), false,
       "vx-00000000abcd-take-profit"},
      {entry + 2, "SELL", "STP", nullptr, 145.0, entry, group.c_str(), true,
       "vx-00000000abcd-stop-loss"},
  };
  // Compared by position in the log, so this checks the order of sending as well as the fields.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& fields = sent[i]["fields"];
    EXPECT_EQ(fields["orderId"], want[i].id) << i;
    EXPECT_EQ(fields["action"], want[i].action) << i;
    EXPECT_EQ(fields["orderType"], want[i].type) << i;
    EXPECT_EQ(fields["lmtPrice"], want[i].lmt) << i;
    EXPECT_EQ(fields["auxPrice"], want[i].aux) << i;
    EXPECT_EQ(fields["parentId"], want[i].parent) << i;
    EXPECT_EQ(fields["ocaGroup"], want[i].oca) << i;
    EXPECT_EQ(fields["transmit"], want[i].transmit) << i;
    EXPECT_EQ(fields["orderRef"], want[i].ref) << i;
    // The children cover the full quantity of the entry and take over its time in force.
    EXPECT_EQ(fields["totalQuantity"], 10) << i;
    EXPECT_EQ(fields["tif"], "GTC") << i;
  }
  // Only a take-profit: it transmits.
  request.protection = Protection{std::nullopt, 160.0};
  // The log keeps the first bracket's three requests, so the new entry is at index 3 and its
  // take-profit at index 4. With no stop-loss to follow, the take-profit is the last leg and has
  // to transmit.
  placed = handle->place(request);
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(placed->stop_loss_order_id, std::nullopt);
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 5));
  const auto later = sim->requests_named("placeOrder");
  EXPECT_EQ(later[3]["fields"]["transmit"], false);
  EXPECT_EQ(later[4]["fields"]["transmit"], true);
  EXPECT_EQ(later[4]["fields"]["orderType"], "LMT");
}

// A leg that cannot be sent: the held orders before it are cancelled, and
// the failure says so.
TEST_F(IbkrOrders, ABracketLegThatCannotBeSentTakesBackTheOthers) {
  OrderRequest request =
      vexmoor::testing::order_request("AAPL", OrderSide::Buy, 10, OrderType::Limit, 150.0);
  // The stop-loss is sent last, so a stop price that is not a number fails only after the entry
  // and the take-profit have gone out. That leaves two held orders to take back.
  request.protection = Protection{std::numeric_limits<double>::quiet_NaN(), 160.0};
  const auto placed = handle->place(request);
  ASSERT_FALSE(placed);
  // Waiting for both cancels also ensures that the two placeOrders, sent before them, are in the
  // log.
  ASSERT_TRUE(sim->wait_for_requests("cancelOrder", 2));
  const auto placed_ids = sim->requests_named("placeOrder");
  ASSERT_EQ(placed_ids.size(), 2u);
  // The failed result carries no order ids, so the entry's id is read from the log.
  const int entry = placed_ids[0]["fields"]["orderId"];
  // The error names the leg that failed, the reason and what became of each order already sent, so
  // the caller knows whether anything is left at the gateway.
  EXPECT_EQ(placed.error().text(),
            fmt::format("Failed to place the stop-loss order of the bracket: the stop price is not "
                        "a finite number; "
                        "entry order {} cancelled, take-profit order {} cancelled",
                        entry, entry + 1));
  const auto cancels = sim->requests_named("cancelOrder");
  // The entry is cancelled first, then the take-profit, in the order they were placed.
  EXPECT_EQ(cancels[0]["fields"]["orderId"], entry);
  EXPECT_EQ(cancels[1]["fields"]["orderId"], entry + 1);
}

// A modify is placeOrder with the same id and the whole order; the links
// of a bracket's child go with it.
TEST_F(IbkrOrders, ModifyPlacesTheSameIdAgain) {
  OrderRequest stop = vexmoor::testing::order_request("AAPL", OrderSide::Sell, 10, OrderType::Stop,
                                                      std::nullopt, TimeInForce::Gtc);
  stop.stop_price = 145.0;
  const auto placed = handle->place(stop);
  ASSERT_TRUE(placed) << placed.error().display();
  stop.stop_price = 147.25;
  // The links are set only now, after the first placing, so seeing them in the second request
  // proves that modify() passes them on. The parent id is text here and a number on the wire: "41"
  // becomes 41.
  stop.parent_order_id = "41";
  stop.oca_group = "vx-bracket-41";
  const auto modified = handle->modify(*placed->order_id, stop);
  ASSERT_TRUE(modified) << modified.error().display();
  EXPECT_EQ(modified->order_id, placed->order_id);
  EXPECT_EQ(modified->answer, "Order " + *placed->order_id + " modify submitted");
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 2));
  const auto sent = sim->requests_named("placeOrder");
  ASSERT_EQ(sent.size(), 2u);
  // Index 1 is the modify. It has the id of the first request and the new stop price, 147.25 in
  // place of 145.
  const auto& fields = sent[1]["fields"];
  EXPECT_EQ(fields["orderId"], std::stoi(*placed->order_id));
  EXPECT_EQ(fields["auxPrice"], 147.25);
  EXPECT_EQ(fields["orderType"], "STP");
  EXPECT_EQ(fields["tif"], "GTC");
  EXPECT_EQ(fields["parentId"], 41);
  EXPECT_EQ(fields["ocaGroup"], "vx-bracket-41");
  // A modified child transmits at once; there is no later leg to release it.
  EXPECT_EQ(fields["transmit"], true);
  // An id that is not a number is refused, as in cancel().
  EXPECT_FALSE(handle->modify("x1", stop));
}

TEST_F(IbkrOrders, RejectedOrdersSendNothingAndTakeNoId) {
  const int first = place(OrderSide::Buy, OrderType::Market, std::nullopt, TimeInForce::Day);
  // A limit order without a limit price; the next one has its limit price of 1.0 but lacks the
  // stop price.
  EXPECT_FALSE(
      handle->place(vexmoor::testing::order_request("AAPL", OrderSide::Buy, 1, OrderType::Limit))
          .ok());
  EXPECT_FALSE(handle
                   ->place(vexmoor::testing::order_request("AAPL", OrderSide::Sell, 1,
                                                           OrderType::StopLimit, 1.0))
                   .ok());
  const int second = place(OrderSide::Sell, OrderType::Market, std::nullopt, TimeInForce::Day);
  // Ids are taken only after the checks pass. Had the two refused orders used one each, this would
  // be first + 3.
  EXPECT_EQ(second, first + 1);
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 2));
  EXPECT_EQ(sim->requests_named("placeOrder").size(), 2u);
}

TEST_F(IbkrOrders, CancelOfAnOpenOrder) {
  const int order_id = place(OrderSide::Buy, OrderType::Limit, 99.0, TimeInForce::Day);
  // The account argument does not have to match the order's account, and a leading plus is
  // dropped: "+100" is answered as "Order 100 cancelled".
  auto cancelled = handle->cancel("ignored", "+" + std::to_string(order_id));
  ASSERT_TRUE(cancelled.ok()) << cancelled.error().display();
  EXPECT_EQ(cancelled->answer, "Order " + std::to_string(order_id) + " cancelled");
  // cancel() returns the gateway's verdict, so the log is read here without the wait that placing
  // needs.
  const auto sent = sim->requests_named("cancelOrder");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["fields"]["orderId"], order_id);
  EXPECT_EQ(sent[0]["fields"]["manualOrderCancelTime"], "");
}

TEST_F(IbkrOrders, CancelRefusedByTwsIsAnError) {
  // No order 999 exists at the simulator. The refusal keeps the TWS number in broker_code() beside
  // the general code Refused, so callers need not parse the text.
  auto unknown = handle->cancel("DU1", "999");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), Error::Kind::Config);
  EXPECT_EQ(unknown.error().code(), ErrorCode::Refused);
  EXPECT_EQ(unknown.error().broker_code(), 10147);
  EXPECT_EQ(unknown.error().text(),
            "Failed to cancel order: TWS error 10147: OrderId 999 that needs to be cancelled is "
            "not found.");

  const std::string order_id =
      std::to_string(place(OrderSide::Buy, OrderType::Limit, 99.0, TimeInForce::Day));
  ASSERT_TRUE(handle->cancel("DU1", order_id).ok());
  // The second cancel of the same order gives 10148, not 10147: the gateway still knows the order
  // but it is already cancelled.
  auto again = handle->cancel("DU1", order_id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(),
            "Failed to cancel order: TWS error 10148: OrderId " + order_id +
                " that needs to be cancelled cannot be cancelled, state: Cancelled.");
}

// TWS keeps order ids per client id: an order of another client cannot be
// cancelled from here, and the refusal says who placed it and what to set;
// the master client id may.
TEST_F(IbkrOrders, CancelOfAnotherClientsOrderSaysWhichClientPlacedIt) {
  // Replaces the fixture's simulator with one that accepts a cancel only from the client that
  // placed the order. The handle must be made anew below, since the old one belongs to the
  // previous simulator.
  sim = TwsSim::start(R"({"managed_accounts": ["DU1"], "cancel_own_orders_only": true,
                          "contract_details": [{"symbol": "AAPL", "conId": 265598}]})");
  ASSERT_TRUE(sim);
  handle = test::make_handle(*sim, "DU1");
  // A second connection to the same gateway, with a client id of its own; the refusal checked
  // below names both ids.
  const auto other = test::make_handle(*sim, "DU1");
  auto placed = other->place(
      vexmoor::testing::order_request("AAPL", OrderSide::Buy, 10, OrderType::Limit, 99.0));
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  const std::string id = *placed->order_id;
  // Called only for its wait. The cancel below travels over another connection, so without this it
  // could reach the gateway before the order does.
  placed_order(std::stoi(id));
  const int mine = (*handle->client())->client_id();
  const int theirs = (*other->client())->client_id();

  auto refused = handle->cancel("DU1", id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::Refused);
  EXPECT_EQ(refused.error().broker_code(), 10147);
  // The gateway says only "not found"; the handle adds who placed the order. In the format, {0} is
  // the order id and is used twice, {1} is the placing client and {2} the one that asked.
  EXPECT_EQ(refused.error().text(),
            fmt::format("Failed to cancel order: TWS error 10147: OrderId {0} that needs to be "
                        "cancelled is not found. "
                        "Order {0} was placed under client id {1}, and this connection is client "
                        "id {2}: TWS lets "
                        "only the client id that placed an order cancel or modify it, unless the "
                        "gateway's \"Master "
                        "API client ID\" setting names the client id that asks (see the README)",
                        id, theirs, mine));
  // The refused cancel left the order open: the client that placed it can still cancel it.
  EXPECT_TRUE(other->cancel("DU1", id).ok());

  // A gateway whose master client id is this connection's.
  const auto master_sim = TwsSim::start(
      R"({"managed_accounts": ["DU1"], "cancel_own_orders_only": true, "master_client_id": 8999})");
  ASSERT_TRUE(master_sim);
  const auto placing = test::make_handle(*master_sim, "DU1");
  placed = placing->place(
      vexmoor::testing::order_request("AAPL", OrderSide::Buy, 10, OrderType::Limit, 99.0));
  ASSERT_TRUE(placed.ok()) << placed.error().display();
  // placed_order() reads the fixture's simulator, so the wait for this order asks master_sim
  // directly.
  ASSERT_TRUE(master_sim->wait_for_requests("placeOrder"));
  // Connected without make_handle because the client id matters: 8999 has to equal the
  // master_client_id given to the simulator.
  auto master = tws::Client::connect(master_sim->address(), 8999, test::test_options().client);
  ASSERT_TRUE(master.ok()) << master.failure().text;
  const IbkrHandle master_handle(*master, "DU1", std::make_shared<std::atomic<bool>>(false));
  EXPECT_TRUE(master_handle.cancel("DU1", *placed->order_id).ok());
}

// A front end applies the list it gets as the whole truth: a positions
// answer that does not come is an error, not an empty list.
TEST(IbkrPositionsOnRequest, AnAnswerThatDoesNotComeIsAnErrorNotAnEmptyList) {
  test::ScriptedGateway gateway;  // answers no snapshot request
  LineCollector lines;
  const IbkrHandle handle(test::connect_client(gateway.address(), std::chrono::milliseconds(200)),
                          "DU1", std::make_shared<std::atomic<bool>>(false));
  auto positions = handle.get_positions();
  ASSERT_FALSE(positions.ok());
  EXPECT_EQ(positions.error().text(), "The positions of account DU1 did not come whole");
  // Unavailable means the answer is unknown; a refusal by TWS has the code Refused instead.
  EXPECT_EQ(positions.error().code(), ErrorCode::Unavailable);
}

TEST_F(IbkrOrders, SymbolSearch) {
  auto found = handle->search_symbol("EUR");
  ASSERT_TRUE(found.ok()) << found.error().display();
  // The numeric conId becomes text, CASH becomes "ForexPair", and an unknown type is kept inside
  // Other(...) instead of being dropped. A missing description is unset, not an empty string.
  EXPECT_EQ(*found, (std::vector<SymbolSuggest>{
                        {"12087792", "EUR", "European Monetary Union Euro", "ForexPair"},
                        {"3", "EURX", std::nullopt, "Other(\"XYZ\")"},
                    }));
  EXPECT_EQ(sim->requests_named("reqMatchingSymbols").at(0)["fields"]["pattern"], "EUR");
  // No match is a success with an empty list, whereas get_instrument_info() reports an unknown
  // symbol as an error.
  auto none = handle->search_symbol("QQQQ");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(IbkrOrders, InstrumentLookup) {
  auto aapl = handle->get_instrument_info("AAPL");
  ASSERT_TRUE(aapl.ok()) << aapl.error().display();
  Instrument expected;
  expected.id = "265598";
  expected.symbol = "AAPL";
  expected.description = "APPLE INC";
  expected.instrument_type = "Stock";
  expected.currency = "USD";
  expected.price_increment = 0.01;
  // The gateway sends the multiplier as the text "100"; the instrument holds it as a number. In
  // the hours below, each ";" between sessions becomes "; ".
  expected.multiplier = 100;
  expected.trading_hours = "20260406:0400-20260406:2000; 20260407:CLOSED";
  EXPECT_EQ(*aapl, expected);
  const auto asked = sim->requests_named("reqContractDetails").at(0)["fields"];
  EXPECT_EQ(asked["contract.symbol"], "AAPL");
  EXPECT_EQ(asked["contract.secType"], "STK");
  EXPECT_EQ(asked["contract.exchange"], "SMART");
  EXPECT_EQ(asked["contract.currency"], "USD");

  // A tick of 0 is reported as unset, so a caller does not take 0 for a usable price step.
  // Multiplier and hours are absent from the scenario and stay unset as well.
  auto zero = handle->get_instrument_info("ZERO");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->price_increment, std::nullopt);
  EXPECT_EQ(zero->multiplier, std::nullopt);
  EXPECT_EQ(zero->trading_hours, std::nullopt);

  auto missing = handle->get_instrument_info("NOPE");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "Contract details failed: TWS error 200: No security definition has been found for the "
            "request");
  // What an order's lookup refuses as an unknown symbol.
  EXPECT_EQ(missing.error().code(), ErrorCode::NotFound);
  EXPECT_EQ(missing.error().broker_code(), 200);
}

TEST_F(IbkrOrders, PositionsAndOrdersOnDemandFollowTheAccount) {
  // The scenario has positions in both accounts, but only those of the handle's current account
  // come back. After the switch the same call gives MSFT alone, without a new connection.
  auto positions = handle->get_positions();
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ(positions->at(0).symbol, "AAPL");

  ASSERT_TRUE(handle->switch_account("DU2").ok());
  positions = handle->get_positions();
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ(positions->at(0).symbol, "MSFT");

  auto orders = handle->get_orders();
  ASSERT_TRUE(orders.ok());
  ASSERT_EQ(orders->size(), 1u);
  // Order 7 was not placed through this handle: it is open at the gateway from the start.
  EXPECT_EQ(orders->at(0).order_id, "7");
}

TEST_F(IbkrOrders, DisconnectClosesTheConnection) {
  auto client = handle->client();
  ASSERT_TRUE(client.ok());
  // Opened before the disconnect and kept by the test, to see below that dropping the client ends
  // a running subscription.
  auto updates = (*client)->order_updates();
  ASSERT_TRUE(updates.ok());
  client = Error::config("dropped");  // the handle holds the only reference now

  handle->disconnect();
  // The first call drops the client, the second finds none; the log lines differ accordingly.
  handle->disconnect();
  EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                               "[ibkr] disconnect: setting shutdown flag\n",
                               "[ibkr] disconnect: client dropped, subscriptions will unblock\n",
                               "[ibkr] disconnect: setting shutdown flag\n",
                               "[ibkr] disconnect: client already gone\n",
                           }));
  // Ended with the connection, once the notices that came before are taken.
  bool ended = false;
  // try_next() may still hand out earlier notices, so one call is not enough. The limit of 100
  // tries makes a stream that does not end fail the test instead of looping on.
  for (int i = 0; i < 100 && !ended; ++i) ended = !updates->try_next().ok();
  EXPECT_TRUE(ended);
  EXPECT_EQ(handle->get_positions().error().text(), "IBKR client disconnected");
}

TEST(IbkrClose, OppositeMarketOrderForTheWholePositionOfTheAccount) {
  // DU1 has a long position of 10 and a short one of 3.5, so both directions of closing are
  // covered; MSFT is in DU2 alone.
  const auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1", "DU2"],
    "next_valid_id": 50,
    "positions": [
      {"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150},
      {"account": "DU1", "conId": 2, "symbol": "TSLA", "position": -3.5, "avgCost": 200},
      {"account": "DU2", "conId": 3, "symbol": "MSFT", "position": 5, "avgCost": 300}
    ]
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  const auto handle = test::make_handle(*sim, "DU1");
  struct Case {
    const char* symbol;
    const char* action;
    double quantity;
  };
  std::size_t placed = 0;
  // The sign of the position picks the side and its size is the quantity: 10 is closed by SELL 10,
  // and -3.5 by BUY 3.5.
  for (const Case& c : {Case{"AAPL", "SELL", 10}, Case{"TSLA", "BUY", 3.5}}) {
    auto closed = handle->close(c.symbol, c.symbol);
    ASSERT_TRUE(closed.ok()) << closed.error().display();
    ASSERT_TRUE(closed->answer.starts_with("Order ") && closed->answer.ends_with(" submitted"))
        << closed->answer;
    // The log grows over the whole test, so the wait asks for the running total, 1 and then 2;
    // back() is then the order just sent.
    ASSERT_TRUE(sim->wait_for_requests("placeOrder", ++placed));
    const auto fields = sim->requests_named("placeOrder").back()["fields"];
    EXPECT_EQ(fields["orderId"], std::stoi(closed->answer.substr(6)));
    EXPECT_EQ(fields["contract.symbol"], c.symbol);
    EXPECT_EQ(fields["contract.secType"], "STK");
    EXPECT_EQ(fields["contract.exchange"], "SMART");
    EXPECT_EQ(fields["contract.currency"], "USD");
    EXPECT_EQ(fields["action"], c.action);
    EXPECT_EQ(fields["totalQuantity"], c.quantity);
    EXPECT_EQ(fields["orderType"], "MKT");
    EXPECT_EQ(fields["lmtPrice"], nullptr);
    EXPECT_EQ(fields["tif"], "DAY");
    EXPECT_EQ(fields["account"], "DU1");
    EXPECT_EQ(fields["transmit"], true);
  }

  // MSFT is held in DU2 only: nothing goes out for DU1.
  auto refused = handle->close("MSFT", "MSFT");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "No open position in MSFT in account DU1");
  ASSERT_TRUE(handle->switch_account("DU2").ok());
  auto closed = handle->close("MSFT", "MSFT");
  ASSERT_TRUE(closed.ok()) << closed.error().display();
  // The third order overall. The refused close above added nothing, which the exact count at the
  // end confirms.
  ASSERT_TRUE(sim->wait_for_requests("placeOrder", 3));
  const auto fields = sim->requests_named("placeOrder").back()["fields"];
  EXPECT_EQ(fields["contract.symbol"], "MSFT");
  EXPECT_EQ(fields["account"], "DU2");
  EXPECT_EQ(sim->requests_named("placeOrder").size(), 3u);
  EXPECT_TRUE(lines.lines().empty());
}

TEST(IbkrClose, PositionsThatCannotBeFetchedSendNothing) {
  // The simulator drops the connection when positions are asked for, which close() does before it
  // can build an order.
  auto sim = TwsSim::start(R"({
    "managed_accounts": ["DU1"],
    "positions": [{"account": "DU1", "conId": 1, "symbol": "AAPL", "position": 10, "avgCost": 150}],
    "failure": {"mode": "close_on_request", "request": "reqPositions"}
  })");
  ASSERT_TRUE(sim);
  LineCollector lines;
  const auto handle = test::make_handle(*sim, "DU1");
  auto refused = handle->close("AAPL", "AAPL");
  ASSERT_FALSE(refused.ok());
  // The returned error says what could not be done; the cause, the closed connection, is found
  // only in the log line.
  EXPECT_EQ(refused.error().text(),
            "Cannot close AAPL: the positions of account DU1 could not be fetched");
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                "[ibkr] failed to fetch positions: TWS/Gateway closed the connection\n"}));
  // Without the position neither side nor quantity is known, so no order goes out.
  EXPECT_TRUE(sim->requests_named("placeOrder").empty());
}

TEST(IbkrLookups, SymbolSearchNeedsServerVersion108) {
  // Version 107 is one below the first that supports the search.
  const auto sim = TwsSim::start("{}", {"--server-version", "107"});
  ASSERT_TRUE(sim);
  LineCollector lines;
  const auto handle = test::make_handle(*sim, "DU1234567");
  auto found = handle->search_symbol("EUR");
  ASSERT_FALSE(found.ok());
  // Only the prefix is checked; the reason after it is free to change.
  EXPECT_TRUE(found.error().text().starts_with("Symbol search failed: ")) << found.error().text();
  // The search fails on the client's side: no request reaches the gateway.
  EXPECT_TRUE(sim->requests_named("reqMatchingSymbols").empty());
}

}  // namespace
}  // namespace vexmoor::ibkr
