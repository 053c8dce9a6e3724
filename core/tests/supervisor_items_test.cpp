// How items wait on the supervisor's channel (NewestQuoteWaits): only the
// newest quote of each symbol waits, in the place of the first; every other
// event is kept, in order; the supervisor's own items end replacing.
#include "vexmoor/supervisor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace vexmoor {
namespace {

// Each field is optional and given by place, so a case can write {1.0, {}, {}, 10} for bid and
// time alone; empty braces mean absent, not zero.
struct QuoteFields {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::int64_t> time;
};

// The item is a variant that holds the broker's events one level further in, so the quote is
// wrapped twice; describe unwraps the same two levels.
SupervisorItem quote(const std::string& symbol, QuoteFields fields) {
  PriceQuote q;
  q.symbol = symbol;
  q.bid = fields.bid;
  q.ask = fields.ask;
  q.last = fields.last;
  q.time = fields.time;
  return BrokerEvent{event::Quote{q}};
}

// The value doubles as a sequence number: bids rise with each send, so the one that comes out
// tells which quote survived.
SupervisorItem bid(const std::string& symbol, double value) {
  return quote(symbol, {value, {}, {}, {}});
}

SupervisorItem orders(const std::string& order_id) {
  Order order;
  order.order_id = order_id;
  return BrokerEvent{event::Orders{"1001", {order}}};
}

SupervisorItem notice(const std::string& text) {
  event::Notice n;
  n.text = text;
  return BrokerEvent{n};
}

SupervisorItem connection(ConnectionState::Kind kind) {
  ConnectionState state;
  state.kind = kind;
  return state;
}

// An absent field leaves out its name too, so the expected texts list only what a quote really
// holds.
std::string field(std::string_view name, const std::optional<double>& value) {
  return value ? fmt::format(" {} {}", name, *value) : std::string();
}

// Turns an item into text so that whole sequences can be compared and read in a failure. What is
// none of the supervisor's own items is taken as a BrokerEvent; quotes, orders and notices show
// content, the others only their kind.
std::string describe(const SupervisorItem& item) {
  if (std::holds_alternative<FreshState>(item)) return "fresh state";
  if (const auto* ended = std::get_if<SessionEnded>(&item)) return "ended: " + ended->error.text();
  if (const auto* state = std::get_if<ConnectionState>(&item)) {
    // Indexed by the enumerator's number, so the names must keep the order of
    // ConnectionState::Kind; at() throws for a kind past the end.
    constexpr std::array<std::string_view, 8> kKinds = {"Connecting",
                                                        "Connected",
                                                        "Disconnected",
                                                        "Reconnecting",
                                                        "Reconnected",
                                                        "BrokerConnectionLost",
                                                        "BrokerConnectionRestored",
                                                        "BrokerConnectionRestoredDataLost"};
    return fmt::format("connection {}", kKinds.at(static_cast<std::size_t>(state->kind)));
  }
  const auto& event = std::get<BrokerEvent>(item);
  if (const auto* q = std::get_if<event::Quote>(&event)) {
    const PriceQuote& p = q->quote;
    return "quote " + p.symbol + field("bid", p.bid) + field("ask", p.ask) + field("last", p.last) +
           (p.time ? fmt::format(" time {}", *p.time) : "");
  }
  // at(0) throws on an empty list, so a case has to send at least one order.
  if (const auto* o = std::get_if<event::Orders>(&event))
    return "orders " + o->orders.at(0).order_id.value_or("");
  if (const auto* n = std::get_if<event::Notice>(&event)) return "notice " + n->text;
  // The names must follow the order of the variant's alternatives. Orders, Quote and Notice are
  // handled above and stand here only to keep the later indices right.
  constexpr std::array<std::string_view, 10> kEvents = {
      "Accounts",    "AccountSwitched", "AccountMetrics",          "Orders",    "Positions",
      "Instruments", "Quote",           "ShortLocateDestinations", "Heartbeat", "Notice"};
  return std::string(kEvents.at(event.index()));
}

// A step of a case: send an item, or take one (what it took is recorded).
struct Take {};
using Step = std::variant<SupervisorItem, Take>;

// Runs one case on a new channel and records what comes out: first at the Take steps, then by
// draining the rest. All of it happens on one thread with try_recv, so timing plays no part.
std::vector<std::string> play(std::vector<Step> steps) {
  auto [sender, receiver] = make_channel<SupervisorItem, NewestQuoteWaits>();
  std::vector<std::string> taken;
  // C++17 does not let a lambda capture a structured binding by name, so the init-capture gives it
  // a reference of its own.
  const auto take = [&receiver = receiver, &taken] {
    auto received = receiver.try_recv();
    taken.push_back(received.status == RecvStatus::Ok ? describe(*received.value) : "(nothing)");
  };
  for (Step& step : steps) {
    if (std::holds_alternative<Take>(step)) {
      take();
    } else {
      EXPECT_TRUE(sender.send(std::move(std::get<SupervisorItem>(step))));
    }
  }
  { auto gone = std::move(sender); }
  // The sender is gone by now, yet what was already waiting is still delivered. Only after the
  // last item does the receiver report Disconnected, which the check below relies on.
  for (auto received = receiver.try_recv(); received.status == RecvStatus::Ok;
       received = receiver.try_recv()) {
    taken.push_back(describe(*received.value));
  }
  EXPECT_EQ(receiver.try_recv().status, RecvStatus::Disconnected);
  return taken;
}

TEST(NewestQuoteWaits, Rules) {
  using Kind = ConnectionState::Kind;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> taken;
  };
  // In the first row six quotes go in and three come out, A's bid going from 1 to 3 in its first
  // place. In the third row ask 2 outlives the later quote that lacks it, while bid goes from 1 to
  // 5 and time from 10 to 30. In the rows with a connection change, a fresh state or a session
  // end, a later quote does not reach back over that item, even though an older one for its symbol
  // still waits ahead.
  const std::vector<Case> cases = {
      {"the newest quote of each symbol, in the place of its first",
       {bid("A", 1), bid("B", 1), bid("A", 2), bid("B", 2), bid("A", 3), bid("C", 1)},
       {"quote A bid 3", "quote B bid 2", "quote C bid 1"}},
      {"every other event is kept, in order, also two alike in a row",
       {bid("A", 1), orders("o1"), bid("A", 2), orders("o1"), notice("n"), bid("B", 1),
        BrokerEvent{event::Heartbeat{}}, BrokerEvent{event::AccountSwitched{"1002"}},
        BrokerEvent{event::Positions{"1002", {}}}, BrokerEvent{event::AccountMetrics{{}, "1002"}},
        BrokerEvent{event::Accounts{}}, BrokerEvent{event::Instruments{}},
        BrokerEvent{event::ShortLocateDestinations{}}, bid("A", 3), bid("B", 2)},
       {"quote A bid 3", "orders o1", "orders o1", "notice n", "quote B bid 2", "Heartbeat",
        "AccountSwitched", "Positions", "AccountMetrics", "Accounts", "Instruments",
        "ShortLocateDestinations"}},
      {"a quote takes over the fields it lacks; those it has win",
       {quote("A", {1.0, {}, {}, 10}), quote("A", {{}, 2.0, {}, {}}),
        quote("A", {5.0, {}, 3.0, 30})},
       {"quote A bid 5 ask 2 last 3 time 30"}},
      {"a quote taken is not replaced: the next one waits anew",
       {bid("A", 1), Take{}, bid("A", 2), bid("A", 3)},
       {"quote A bid 1", "quote A bid 3"}},
      {"after the first waiting quote is taken, the others are still replaced in place",
       {bid("A", 1), bid("B", 1), orders("o1"), Take{}, bid("A", 2), bid("B", 2), bid("A", 3)},
       {"quote A bid 1", "quote B bid 2", "orders o1", "quote A bid 3"}},
      {"a connection change ends replacing",
       {bid("A", 1), connection(Kind::Disconnected), bid("A", 2), connection(Kind::Reconnected),
        bid("A", 3), bid("A", 4)},
       {"quote A bid 1", "connection Disconnected", "quote A bid 2", "connection Reconnected",
        "quote A bid 4"}},
      {"so does a fresh state: no quote of the new session lands before it",
       {bid("A", 1), bid("B", 1), FreshState{AppState{}}, bid("A", 2), bid("B", 2), bid("A", 3)},
       {"quote A bid 1", "quote B bid 1", "fresh state", "quote A bid 3", "quote B bid 2"}},
      {"and the end of the session",
       {bid("A", 1), SessionEnded{Error::login("refused")}, bid("A", 2)},
       {"quote A bid 1", "ended: refused", "quote A bid 2"}},
      {"nothing waits after what was taken",
       {bid("A", 1), orders("o1"), Take{}, Take{}, Take{}},
       {"quote A bid 1", "orders o1", "(nothing)"}},
  };
  for (const Case& c : cases) {
    // play takes the steps by value because it moves each item into the channel, while the cases
    // are const.
    EXPECT_EQ(play(c.steps), c.taken) << c.name;
  }
}

}  // namespace
}  // namespace vexmoor
