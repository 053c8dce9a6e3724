// How events wait on a broker stream's channel (NewestEventQuoteWaits): a
// quote takes the place and the missing fields of a waiting one of its
// symbol; every other event is kept, in order; a notice ends replacing.
#include "vexmoor/event_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vexmoor {
namespace {

BrokerEvent quote(const std::string& symbol, std::optional<double> bid,
                  std::optional<double> ask = {}, std::optional<std::int64_t> time = {}) {
  PriceQuote q;
  q.symbol = symbol;
  q.bid = bid;
  q.ask = ask;
  q.time = time;
  return event::Quote{q};
}

BrokerEvent orders(const std::string& order_id) {
  Order order;
  order.order_id = order_id;
  return event::Orders{"1001", {order}};
}

BrokerEvent notice(const std::string& text) {
  event::Notice n;
  n.text = text;
  return n;
}

std::string describe(const BrokerEvent& event) {
  if (const auto* q = std::get_if<event::Quote>(&event)) {
    const PriceQuote& p = q->quote;
    return fmt::format("quote {} bid {} ask {} time {}", p.symbol, p.bid.value_or(0),
                       p.ask.value_or(0), p.time.value_or(0));
  }
  if (const auto* o = std::get_if<event::Orders>(&event))
    return "orders " + o->orders.at(0).order_id.value_or("");
  if (const auto* n = std::get_if<event::Notice>(&event)) return "notice " + n->text;
  return fmt::format("event {}", event.index());
}

TEST(NewestEventQuoteWaits, Rules) {
  struct Case {
    const char* name;
    std::vector<BrokerEvent> sent;
    std::vector<std::string> taken;
  };
  const std::vector<Case> cases = {
      {"the newest quote of each symbol waits, in the place of its first, with the fields it "
       "lacked",
       {quote("A", 1, 2, 10), quote("B", 5), quote("A", 3), quote("A", {}, 4, 30)},
       {"quote A bid 3 ask 4 time 30", "quote B bid 5 ask 0 time 0"}},
      {"every other event is kept, in order",
       {orders("o1"), quote("A", 1), orders("o1"), BrokerEvent{event::Heartbeat{}}, quote("A", 2),
        orders("o2")},
       {"orders o1", "quote A bid 2 ask 0 time 0", "orders o1", "event 8", "orders o2"}},
      {"a notice ends replacing: no later quote is taken before it",
       {quote("A", 1), notice("connectivity restored"), quote("A", 2), quote("A", 3)},
       {"quote A bid 1 ask 0 time 0", "notice connectivity restored",
        "quote A bid 3 ask 0 time 0"}},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = make_event_channel();
    for (const BrokerEvent& event : c.sent) EXPECT_TRUE(sender.send(BrokerEvent(event)));
    std::vector<std::string> taken;
    for (auto received = receiver.try_recv(); received.status == RecvStatus::Ok;
         received = receiver.try_recv()) {
      taken.push_back(describe(*received.value));
    }
    EXPECT_EQ(taken, c.taken) << c.name;
  }
}

}  // namespace
}  // namespace vexmoor
