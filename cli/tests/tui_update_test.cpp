// The trading screen's update(): keys and arriving items change the model
// and give the commands for the broker. Nothing may be sent without a `y`
// on a confirmation that showed exactly it.
#include <functional>

#include <gtest/gtest.h>

#include "tui/tui_lists.hpp"
#include "tui/tui_update.hpp"
#include "tui_test_model.hpp"
#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::cli::tui {
namespace {

using namespace fixture;

class TuiUpdate : public ::testing::Test {
 public:
  void SetUp() override { model_ = connected_model(); }

  std::vector<Command> send(Message message) {
    now_ += 10;
    return update(model_, std::move(message), now_);
  }
  std::vector<Command> press(Key key) { return send(KeyPressed{key}); }
  std::vector<Command> press(char32_t c) { return press(Key::character(c)); }
  std::vector<Command> type(std::string_view text) {
    std::vector<Command> all;
    for (const char c : text) {
      for (Command& command : press(static_cast<char32_t>(c))) all.push_back(std::move(command));
    }
    return all;
  }
  std::vector<Command> event(BrokerEvent event) { return send(SupervisorItem{std::move(event)}); }

  // A limit_buy hotkey confirmed with y: the order command sent.
  SendOrder confirmed_hotkey_order() {
    auto commands = press(U'!');
    const PrepareOrder prepare = std::get<PrepareOrder>(commands.at(0));
    send(OrderPrepared{prepare.id, prepare.request});
    commands = press(U'y');
    return std::get<SendOrder>(commands.at(0));
  }

  std::string last_log() const { return model_.log.empty() ? "" : model_.log.back().text; }
  bool logged(std::string_view text) const {
    for (const LogEntry& entry : model_.log) {
      if (entry.text == text) return true;
    }
    return false;
  }
  void focus(PaneId pane) {
    while (model_.focus != pane) press(Key::named(Key::Kind::Tab));
  }

  // The confirmation line shown now, or empty.
  std::string prompt() const {
    const auto* confirmation = std::get_if<Confirmation>(&model_.mode);
    return confirmation == nullptr ? "" : confirmation->prompt;
  }

  Model model_;
  std::int64_t now_ = kStart;
};

template <class T>
const T* only(const std::vector<Command>& commands) {
  if (commands.size() != 1) return nullptr;
  return std::get_if<T>(&commands.front());
}

TEST_F(TuiUpdate, AtStartTheWatchlistHoldsPositionAndOrderSymbolsAndTheirQuotesAreAskedFor) {
  EXPECT_EQ(watchlist_symbols(model_), (std::vector<std::string>{"EUR/USD", "AAPL"}));
  EXPECT_EQ(model_.subscribed, (std::set<std::string>{"EUR/USD", "AAPL"}));
  EXPECT_EQ(last_log(), "Connected (dxtrade)");
}

TEST_F(TuiUpdate, HotkeySendsOnlyAfterYesTheOrderItShowed) {
  // Shift+! is limit_buy 1 by default: a LIMIT BUY at the bid.
  auto commands = press(U'!');
  const auto* prepare = only<PrepareOrder>(commands);
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(prepare->request.symbol, "EUR/USD");
  EXPECT_EQ(prepare->request.limit_price, 1.0842);
  ASSERT_TRUE(std::holds_alternative<Preparing>(model_.mode));

  OrderRequest looked_up = prepare->request;
  looked_up.instrument_id = "3438";
  EXPECT_TRUE(send(OrderPrepared{prepare->id, looked_up}).empty());
  EXPECT_EQ(prompt(), "Order: BUY 1 EUR/USD LIMIT 1.0842 DAY on account 1001 (Paper)  Send? [y/N]");

  commands = press(U'y');
  const auto* sent = only<SendOrder>(commands);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->account_id, "1001");
  EXPECT_EQ(sent->request, looked_up);
  EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
  EXPECT_EQ(last_log(), "Sending Order: BUY 1 EUR/USD LIMIT 1.0842 DAY on account 1001 (Paper)");

  // The platform's answer names no order; the stream's new order of this
  // symbol and side is it, and its outcome is logged as it changes.
  send(ActionAnswered{sent->id, true, platform_answer("{}")});
  Order placed = order("700002", "EUR/USD", "BUY", "WORKING");
  AppState& state = model_.state;
  event(event::Orders{"1001", {state.orders.front(), placed}});
  EXPECT_EQ(last_log(), "Order 700002 WORKING");
  placed.status = "FILLED";
  event(event::Orders{"1001", {state.orders.front(), placed}});
  EXPECT_EQ(last_log(), "Order 700002 FILLED");
  EXPECT_TRUE(model_.actions.empty());
}

// The worker judges an order by the account as it was confirmed, and the
// day's risk figures are asked for once a tick where rules apply.
TEST_F(TuiUpdate, TheRiskRulesSeeTheAccountAsConfirmedAndTheirDayEachTick) {
  EXPECT_TRUE(send(Tick{}).empty()) << "no rules, nothing asked";
  Config config;
  config.risk.resize(1);
  config.risk[0].daily_loss_limit = 1000;
  model_ = connected_model(config);
  auto commands = press(U'!');
  const auto* prepare = only<PrepareOrder>(commands);
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(prepare->risk_view.positions,
            (std::map<std::string, double>{{"AAPL", 50}, {"EUR/USD", 100000}}));
  EXPECT_EQ(prepare->risk_view.quote, quote("EUR/USD", 1.0842, 1.0845));
  send(OrderPrepared{prepare->id, prepare->request});
  event(event::Positions{"1001", {position("P-EUR", "EUR/USD", 40000, 1.0812)}});
  commands = press(U'y');
  const auto* sent = only<SendOrder>(commands);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->risk_view.positions, (std::map<std::string, double>{{"EUR/USD", 40000}}))
      << "as confirmed";

  commands = send(Tick{});
  const auto* observe = only<ObserveRisk>(commands);
  ASSERT_NE(observe, nullptr);
  EXPECT_EQ(observe->account_id, "1001");

  RiskStatus status;
  status.locked = status.locked_now = true;
  status.figures.lock = RiskLock{"daily_loss_limit", kStart, kStart + 3'600'000,
                                 "the day's loss 1000.00 reached 1000.00"};
  send(RiskObserved{"1001", status});
  EXPECT_TRUE(last_log().starts_with("Account locked by the daily loss limit until "))
      << last_log();
  ASSERT_TRUE(model_.risk);
  // Figures that cannot be read are said once.
  const std::size_t logged_before = model_.log.size();
  send(RiskObserved{"1001", Error::io("cannot read risk.json: Is a directory")});
  send(RiskObserved{"1001", Error::io("cannot read risk.json: Is a directory")});
  EXPECT_EQ(model_.log.size(), logged_before + 1);
  EXPECT_EQ(last_log(), "Risk figures: cannot read risk.json: Is a directory");
}

TEST_F(TuiUpdate, AnythingButYesSendsNothing) {
  for (const Key key :
       {Key::character(U'n'), Key::named(Key::Kind::Enter), Key::named(Key::Kind::Escape),
        Key::character(U'y', true), Key::character(U'q')}) {
    SCOPED_TRACE(key_label(key));
    auto commands = press(U'!');
    ASSERT_NE(only<PrepareOrder>(commands), nullptr);
    send(OrderPrepared{std::get<PrepareOrder>(commands.front()).id,
                       std::get<PrepareOrder>(commands.front()).request});
    ASSERT_FALSE(prompt().empty());
    EXPECT_TRUE(press(key).empty());
    EXPECT_EQ(last_log(),
              "Not sent: Order: BUY 1 EUR/USD LIMIT 1.0842 DAY on account 1001 (Paper)");
    EXPECT_TRUE(model_.actions.empty());
    EXPECT_FALSE(model_.quit);  // q answered the question, it did not quit
  }
}

TEST_F(TuiUpdate, HotkeysRefusedBeforeAnythingIsLookedUp) {
  struct Case {
    const char* name;
    std::function<void(TuiUpdate&)> arrange;
    Key key;
    const char* says;
  };
  const Case cases[] = {
      {"no quote for the symbol", [](TuiUpdate& t) { t.press(U'j'); }, Key::character(U'!'),
       "No bid known for AAPL: limit_buy is priced from it; nothing sent"},
      {"an ask is needed to sell",
       [](TuiUpdate& t) { t.model_.state.quotes["EUR/USD"].ask.reset(); },
       Key::character(U'1', true),
       "No ask known for EUR/USD: limit_sell is priced from it; nothing sent"},
      {"the orders pane has no symbol to act on", [](TuiUpdate& t) { t.focus(PaneId::Orders); },
       Key::character(U'!'),
       "Shift+! acts on the symbol selected in the watchlist or positions pane: Tab there first"},
      {"disconnected",
       [](TuiUpdate& t) {
         t.send(SupervisorItem{connection(ConnectionState::Kind::Disconnected)});
       },
       Key::character(U'!'), "Not connected: nothing sent; wait until the header says Connected"},
      {"no account checked", [](TuiUpdate& t) { t.model_.state.current_account.reset(); },
       Key::character(U'X'),
       "No account was checked at connect: nothing sent; set account.id in the configuration"},

      {"configured account not in use: hotkey",
       [](TuiUpdate& t) { t.model_.configured_account = "1002"; }, Key::character(U'!'),
       "Configured account 1002 is not in use: showing 1001 (the login offers 1001); nothing sent. "
       "Set account.id to an account the login can switch to"},
      {"configured account not in use: cancel",
       [](TuiUpdate& t) {
         t.model_.configured_account = "1002";
         t.focus(PaneId::Orders);
       },
       Key::character(U'x'),
       "Configured account 1002 is not in use: showing 1001 (the login offers 1001); nothing sent. "
       "Set account.id to an account the login can switch to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    EXPECT_TRUE(press(c.key).empty());
    EXPECT_EQ(last_log(), c.says);
    EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
  }
}

// A limit hotkey is priced from the quote: never from one that has not
// moved for seconds, or from a feed the broker says it lost.
TEST_F(TuiUpdate, NoHotkeyOrderIsPricedFromAStaleQuote) {
  struct Case {
    const char* name;
    std::function<void(TuiUpdate&)> arrange;
    const char* says;  // empty: the order is prepared
  };
  const Case cases[] = {
      {"a fresh quote",
       [](TuiUpdate& t) { t.event(event::Quote{quote("EUR/USD", 1.0842, 1.0844)}); }, ""},
      {"a quote of 6 s ago",
       [](TuiUpdate& t) {
         t.event(event::Quote{quote("EUR/USD", 1.0842, 1.0844)});
         t.now_ += 6000;
       },
       "limit_buy: the EUR/USD quote is 6 s old; nothing priced from it, wait for a fresh quote"},
      {"the broker lost its connectivity",
       [](TuiUpdate& t) {
         t.event(event::Quote{quote("EUR/USD", 1.0842, 1.0844)});
         ConnectionState lost =
             connection(ConnectionState::Kind::BrokerConnectionLost, "Connectivity lost");
         lost.code = 1100;
         t.send(SupervisorItem{lost});
       },
       "limit_buy: the EUR/USD quote is 0 s old and the connection is down; nothing priced from "
       "it, wait for a "
       "fresh quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    const auto commands = press(U'!');
    if (*c.says == '\0') {
      EXPECT_NE(only<PrepareOrder>(commands), nullptr);
    } else {
      EXPECT_TRUE(commands.empty());
      EXPECT_EQ(last_log(), c.says);
    }
  }
}

// Every request the screen sends is written down (by the worker, before it
// goes out) and so is what became of it; an order whose answer was lost and
// that never showed stays in the orders pane as UNKNOWN until it shows up.
TEST_F(TuiUpdate, OutcomesGoToTheJournalAndAnUnknownOrderWaitsInTheOrdersPane) {
  const auto recorded = [](const std::vector<Command>& commands) -> std::optional<JournalOutcome> {
    for (const Command& command : commands) {
      if (const auto* record = std::get_if<RecordOutcome>(&command)) return record->line;
    }
    return std::nullopt;
  };
  const SendOrder sent = confirmed_hotkey_order();
  EXPECT_EQ(sent.preview, "Order: BUY 1 EUR/USD LIMIT 1.0842 DAY on account 1001 (Paper)");
  send(ActionAnswered{sent.id, true,
                      Error::http("Empty reply from server")
                          .with_code(ErrorCode::ConnectionLost)
                          .with_outcome_unknown(),
                      "gwt-uid-1234-x"});
  now_ += kFollowMs;
  const auto line = recorded(send(Tick{}));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->ref, "gwt-uid-1234-x");
  EXPECT_EQ(line->outcome, "unknown");
  ASSERT_EQ(model_.unknown_orders.size(), 1u);
  EXPECT_EQ(model_.unknown_orders[0].symbol, "EUR/USD");
  EXPECT_TRUE(last_log().starts_with(
      "Outcome UNKNOWN: the broker did not answer; the order (Order: BUY 1 EUR/USD"))
      << last_log();

  // It shows up after all: found, said, written down.
  Order found = order("700009", "EUR/USD", "BUY", "WORKING");
  found.client_order_id = "gwt-uid-1234-x";
  const auto resolved =
      recorded(event(event::Orders{"1001", {model_.state.orders.front(), found}}));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->outcome, "working");
  EXPECT_EQ(resolved->order_id, "700009");
  EXPECT_EQ(last_log(), "Order gwt-uid-1234-x found as order 700009: WORKING");
  EXPECT_TRUE(model_.unknown_orders.empty());

  // A filled order is written down as such (priced from a fresh quote: the
  // old one is half a minute old now).
  event(event::Quote{quote("EUR/USD", 1.0842, 1.0845)});
  const SendOrder second = confirmed_hotkey_order();
  send(ActionAnswered{second.id, true, gateway_answer("13"), "vx-00000000000d"});
  Order filled = order("13", "EUR/USD", "BUY", "FILLED");
  const auto done = recorded(event(event::Orders{"1001", {filled}}));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->ref, "vx-00000000000d");
  EXPECT_EQ(done->outcome, "filled");
}

// Leaving the screen while requests are followed writes down what is known
// of each (interrupted when nothing is yet), once; a signal leaves as q does.
TEST_F(TuiUpdate, LeavingWritesDownWhatIsStillFollowed) {
  const auto outcomes = [](const std::vector<Command>& commands) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const Command& command : commands) {
      if (const auto* record = std::get_if<RecordOutcome>(&command)) {
        lines.emplace_back(record->line.ref, record->line.outcome);
      }
    }
    return lines;
  };
  const SendOrder working = confirmed_hotkey_order();
  send(ActionAnswered{working.id, true, gateway_answer("13"), "vx-00000000000a"});
  event(event::Orders{"1001",
                      {model_.state.orders.front(), order("13", "EUR/USD", "BUY", "WORKING")}});
  const SendOrder unanswered = confirmed_hotkey_order();
  send(ActionAnswered{unanswered.id, true, gateway_answer(""), "vx-00000000000b"});
  const auto written = outcomes(send(Stopping{}));
  EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                         {"vx-00000000000a", "working"}, {"vx-00000000000b", "interrupted"}}));
  EXPECT_TRUE(model_.quit);
  EXPECT_TRUE(outcomes(send(Tick{})).empty());
}

TEST_F(TuiUpdate, CancelAsksWithTheOrderAndSendsItsId) {
  press(U'x');
  EXPECT_EQ(last_log(), "x cancels the order selected in the orders pane: Tab there first");
  focus(PaneId::Orders);
  EXPECT_TRUE(press(U'x').empty());
  EXPECT_EQ(
      prompt(),
      "Cancel: order 700001 (BUY 1 AAPL LIMIT 180 WORKING) on account 1001 (Paper)  Send? [y/N]");
  auto commands = press(U'y');
  const auto* cancel = only<SendCancel>(commands);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->order.order_id, "700001");
  send(ActionAnswered{cancel->id, true, platform_answer("")});
  Order gone = model_.state.orders.front();
  gone.status = "CANCELED";
  event(event::Orders{"1001", {gone}});
  EXPECT_EQ(last_log(), "Order 700001 CANCELLED");
}

TEST_F(TuiUpdate, CloseHotkeysPlanTheSelectedPosition) {
  focus(PaneId::Positions);
  press(U'j');                  // AAPL
  auto commands = press(U'C');  // close_half
  const auto* prepare = only<PrepareClose>(commands);
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(prepare->target, "P-AAPL");
  EXPECT_TRUE(prepare->half);
  EXPECT_EQ(prepare->account_id, "1001");

  auto plan = plan_close(prepare->positions, prepare->instruments, prepare->account_id,
                         prepare->target, prepare->half);
  ASSERT_TRUE(plan.ok());
  send(ClosePrepared{prepare->id, *plan});
  EXPECT_EQ(prompt(),
            "Close: half of position AAPL (P-AAPL, 50) with SELL 25 AAPL MARKET DAY, leaving 25 on "
            "account 1001 "
            "(Paper)  Send? [y/N]");
  commands = press(U'y');
  ASSERT_NE(only<SendClose>(commands), nullptr);
  send(ActionAnswered{std::get<SendClose>(commands.front()).id, true, platform_answer("{}")});
  event(
      event::Positions{"1001", {model_.state.positions[0], position("P-AAPL", "AAPL", 25, 182.5)}});
  EXPECT_EQ(last_log(), "Position AAPL reduced to 25");
}

// IBKR's stream brings positions with its next poll: once the close is
// confirmed the positions are asked for at once, and no second close of the
// position is prepared until they show what the first did.
TEST_F(TuiUpdate, AConfirmedCloseAsksForThePositionsAndBlocksASecondCloseUntilTheyShowIt) {
  send(SupervisorItem{FreshState{account_state(), ibkr::capabilities()}});
  focus(PaneId::Positions);
  press(U'j');  // AAPL, 50
  auto commands = press(U'C');
  const PrepareClose prepare = std::get<PrepareClose>(commands.at(0));
  send(ClosePrepared{prepare.id,
                     *plan_close(prepare.positions, prepare.account_id, prepare.target, true)});
  commands = press(U'y');
  const SendClose sent = std::get<SendClose>(commands.at(0));

  // On its way: asked for, answered, filled.
  EXPECT_TRUE(press(U'C').empty());
  EXPECT_EQ(last_log(), "A close of AAPL is already on its way");
  send(ActionAnswered{sent.id, true, gateway_answer("12")});
  Order fill = order("12", "AAPL", "SELL", "Filled");
  commands = event(event::Orders{"1001", {model_.state.orders[0], fill}});
  EXPECT_EQ(last_log(), "Position AAPL reduced to 25");
  ASSERT_NE(only<RefreshPositions>(commands), nullptr);
  EXPECT_EQ(only<RefreshPositions>(commands)->account_id, "1001");
  EXPECT_TRUE(model_.actions.empty());
  // Filled, but the pane still shows 50: planned now, it would close 25 of
  // the 25 left and 25 that are gone.
  EXPECT_TRUE(press(U'C').empty());
  EXPECT_EQ(last_log(), "A close of AAPL is already on its way");

  // A failed answer leaves the pane to the next poll; another account's
  // list is not this one's.
  send(PositionsRefreshed{"1001",
                          Error::config("The positions of account 1001 did not come whole")});
  EXPECT_EQ(last_log(),
            "Positions not refreshed (The positions of account 1001 did not come whole); the next "
            "poll brings them");
  send(PositionsRefreshed{"1002", std::vector<Position>{}});
  EXPECT_EQ(model_.state.positions.size(), 2u);

  send(PositionsRefreshed{"1001", std::vector<Position>{model_.state.positions[0],
                                                        position("P-AAPL", "AAPL", 25, 182.5)}});
  EXPECT_EQ(model_.state.positions[1].quantity, 25.0);
  EXPECT_TRUE(model_.closes_in_flight.empty());
  commands = press(U'C');
  const auto* again = only<PrepareClose>(commands);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->positions[1].quantity, 25.0);
}

TEST_F(TuiUpdate, ARefusedCloseIsNoLongerOnItsWayAndDxtradeIsNotAskedForPositions) {
  focus(PaneId::Positions);
  press(U'j');
  auto commands = press(U'C');
  const PrepareClose prepare = std::get<PrepareClose>(commands.at(0));
  send(ClosePrepared{prepare.id,
                     *plan_close(prepare.positions, prepare.account_id, prepare.target, true)});
  const SendClose sent = std::get<SendClose>(press(U'y').at(0));
  send(ActionAnswered{sent.id, true,
                      Error::http_status(400, "http://127.0.0.1/api/orders/single", "{}")
                          .with_broker_reason("Market closed (7)")});
  EXPECT_EQ(last_log(), "Close of position AAPL REJECTED: Market closed (7)");
  EXPECT_NE(only<PrepareClose>(press(U'C')), nullptr);
  press(Key::named(Key::Kind::Escape));
  focus(PaneId::Watchlist);

  // The platform's stream brings every change: a fill asks for nothing.
  const SendOrder order_sent = confirmed_hotkey_order();
  send(ActionAnswered{order_sent.id, true, gateway_answer("13")});
  commands = event(
      event::Orders{"1001", {model_.state.orders[0], order("13", "EUR/USD", "BUY", "FILLED")}});
  EXPECT_EQ(last_log(), "Order 13 FILLED");
  EXPECT_TRUE(commands.empty());
}

TEST_F(TuiUpdate, RejectionWaitsBrieflyForTheBrokersReason) {
  const SendOrder sent = confirmed_hotkey_order();
  send(ActionAnswered{sent.id, true, gateway_answer("12")});
  Order rejected = order("12", "EUR/USD", "BUY", "REJECTED");
  event(event::Orders{"1001", {rejected}});
  EXPECT_EQ(last_log(), "Sending Order: BUY 1 EUR/USD LIMIT 1.0842 DAY on account 1001 (Paper)");
  event(event::Notice{event::Notice::Kind::Order, "12", 201, "Order rejected - reason: no margin"});
  EXPECT_TRUE(logged("Order 12 REJECTED: Order rejected - reason: no margin"));
  EXPECT_TRUE(model_.actions.empty());

  // Without a reason, it is logged once the grace has passed.
  const SendOrder second = confirmed_hotkey_order();
  send(ActionAnswered{second.id, true, gateway_answer("13")});
  event(event::Orders{"1001", {order("13", "EUR/USD", "BUY", "REJECTED")}});
  EXPECT_FALSE(logged("Order 13 REJECTED"));
  now_ += kReasonGraceMs;
  send(Tick{});
  EXPECT_EQ(last_log(), "Order 13 REJECTED");
}

TEST_F(TuiUpdate, RefusalsAndSilenceAreSaid) {
  // Refused before sending: the worker says why.
  SendOrder sent = confirmed_hotkey_order();
  send(ActionAnswered{sent.id, false, Error::config("Orders would go to account 1002, but ...")});
  EXPECT_EQ(last_log(), "Nothing sent: Orders would go to account 1002, but ...");
  EXPECT_TRUE(model_.actions.empty());

  // Refused by the platform with its reason.
  sent = confirmed_hotkey_order();
  send(ActionAnswered{sent.id, true,
                      Error::http_status(400, "http://127.0.0.1/api/orders/single",
                                         R"({"errorCode":"7","message":"Market closed"})")
                          .with_broker_reason("Market closed (7)")});
  EXPECT_EQ(last_log(), "Order REJECTED: Market closed (7)");

  // Nothing heard: said once the follow-up time is over.
  sent = confirmed_hotkey_order();
  send(ActionAnswered{sent.id, true, platform_answer("{}")});
  now_ += kFollowMs;
  send(Tick{});
  EXPECT_EQ(last_log(),
            "Order not confirmed within 30 s; the orders pane shows whether it was placed");
  EXPECT_TRUE(model_.actions.empty());
}

TEST_F(TuiUpdate, SearchAddsTheHitToTheWatchlistAndAsksForItsQuotes) {
  press(U'/');
  ASSERT_TRUE(std::holds_alternative<SearchForm>(model_.mode));
  EXPECT_TRUE(type("GBP").empty());  // typing, not hotkeys or built-ins
  auto commands = press(Key::named(Key::Kind::Enter));
  const auto* search = only<RunSearch>(commands);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->text, "GBP");
  SymbolSuggest hit1{"7", "GBP/USD", "British Pound vs US Dollar", "FOREX"};
  SymbolSuggest hit2{"8", "EUR/GBP", "Euro vs British Pound", "FOREX"};
  send(SearchAnswered{search->id, std::vector<SymbolSuggest>{hit1, hit2}});
  press(Key::named(Key::Kind::Down));
  commands = press(Key::named(Key::Kind::Enter));
  const auto* subscribe = only<SubscribeQuotes>(commands);
  ASSERT_NE(subscribe, nullptr);
  EXPECT_EQ(subscribe->symbols, std::vector<std::string>{"EUR/GBP"});
  EXPECT_EQ(watchlist_symbols(model_), (std::vector<std::string>{"EUR/USD", "AAPL", "EUR/GBP"}));
  EXPECT_EQ(selected_symbol(model_), "EUR/GBP");
  EXPECT_EQ(last_log(), "Added EUR/GBP to the watchlist");
  EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
}

TEST_F(TuiUpdate, TicketPrefillsTheQuoteAndSendsWhatWasTyped) {
  press(U's');
  auto* ticket = std::get_if<TicketForm>(&model_.mode);
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->symbol, "EUR/USD");
  EXPECT_FALSE(ticket->buy);
  EXPECT_EQ(ticket->price, "1.0845");  // a sell is priced at the ask
  press(Key::named(Key::Kind::Backspace));
  type("5000");                       // quantity "5000"
  press(Key::named(Key::Kind::Tab));  // type
  press(Key::named(Key::Kind::Tab));  // price
  press(Key::named(Key::Kind::Backspace));
  type("9");                          // 1.0849
  press(Key::named(Key::Kind::Tab));  // time in force
  press(Key::named(Key::Kind::Right));
  auto commands = press(Key::named(Key::Kind::Enter));
  const auto* prepare = only<PrepareOrder>(commands);
  ASSERT_NE(prepare, nullptr);
  OrderRequest expected;
  expected.symbol = "EUR/USD";
  expected.side = OrderSide::Sell;
  expected.quantity = 5000;
  expected.type = OrderType::Limit;
  expected.limit_price = 1.0849;
  expected.time_in_force = TimeInForce::Gtc;
  EXPECT_EQ(prepare->request, expected);
}

TEST_F(TuiUpdate, TicketRefusesWhatIsNoOrder) {
  press(U'b');
  for (int i = 0; i < 3; ++i) press(Key::named(Key::Kind::Backspace));
  EXPECT_TRUE(press(Key::named(Key::Kind::Enter)).empty());
  EXPECT_EQ(std::get<TicketForm>(model_.mode).error, "The quantity is not a number: type e.g. 10");
  type("0");
  EXPECT_TRUE(press(Key::named(Key::Kind::Enter)).empty());
  EXPECT_EQ(std::get<TicketForm>(model_.mode).error,
            "Invalid quantity 0: give a number above zero, e.g. 10");
  press(Key::named(Key::Kind::Escape));
  EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
}

TEST_F(TuiUpdate, ATooSmallWindowActsOnNoKeyButQuit) {
  send(Resized{79, 24});
  EXPECT_TRUE(press(U'!').empty());
  press(U'/');
  EXPECT_TRUE(std::holds_alternative<Browsing>(model_.mode));
  press(U'q');
  EXPECT_TRUE(model_.quit);
}

TEST_F(TuiUpdate, AConfirmationShownBeforeTheWindowShrankCannotBeAnsweredUnseen) {
  const PrepareOrder prepare = std::get<PrepareOrder>(press(U'!').at(0));
  send(OrderPrepared{prepare.id, prepare.request});
  ASSERT_FALSE(prompt().empty());
  send(Resized{60, 20});
  EXPECT_TRUE(press(U'y').empty());
  press(Key::named(Key::Kind::Escape));
  EXPECT_TRUE(prompt().empty());
}

TEST_F(TuiUpdate, AReconnectReplacesTheStateAndTheHeaderFollowsIt) {
  send(SupervisorItem{connection(ConnectionState::Kind::Disconnected, "stream closed")});
  EXPECT_EQ(last_log(), "Disconnected: stream closed");
  send(SupervisorItem{
      connection(ConnectionState::Kind::Reconnecting, {}, 1, std::chrono::milliseconds(1000))});
  EXPECT_EQ(last_log(), "Reconnecting in 1 s (attempt 1)");
  AppState fresh = account_state();
  fresh.positions.push_back(position("P-MSFT", "MSFT", 10, 414.5));
  auto commands = send(SupervisorItem{FreshState{fresh}});
  const auto* subscribe = only<SubscribeQuotes>(commands);
  ASSERT_NE(subscribe, nullptr);
  EXPECT_EQ(subscribe->symbols, std::vector<std::string>{"MSFT"});
  send(SupervisorItem{connection(ConnectionState::Kind::Reconnected)});
  EXPECT_EQ(last_log(), "Reconnected");
  EXPECT_EQ(model_.state.positions.size(), 3u);
}

TEST_F(TuiUpdate, ASessionRefusedEndsTheScreen) {
  send(SupervisorItem{SessionEnded{Error::login("Login failed")}});
  EXPECT_TRUE(model_.quit);
  EXPECT_EQ(model_.connection.ended, Error::login("Login failed").display());
}

}  // namespace
}  // namespace vexmoor::cli::tui
