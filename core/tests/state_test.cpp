/*
 * Drives AppState through its public surface: each test builds events with small factories, feeds
 * them to apply() in a chosen order and reads the state's fields directly. Much of what is checked
 * depends on that order. Order and position lists that come before any account is current are held
 * by account id until an Accounts event settles which one is taken, and lists for an account other
 * than the current one are dropped. Instruments arrive separately and give their symbols to
 * positions and orders on either side of them. Metrics are cached by account id and looked up
 * again when the current account changes.
 */
#include "vexmoor/state.hpp"

#include <gtest/gtest.h>

namespace vexmoor {
namespace {

// Only the id is set, since that is what a switch looks an account up by; a test that needs
// another field sets it on the result.
Account account(std::string id) {
  Account out;
  out.id = std::move(id);
  return out;
}

Order order(std::string id) {
  Order out;
  out.order_id = std::move(id);
  return out;
}

// Without an instrument id no key is made at all, which gives the tests a position that no
// instrument can match. With one, the key's other half, the code, stays empty; coded_position
// fills that half instead.
Position position(std::string uid, std::optional<std::string> instrument_id = std::nullopt) {
  Position out;
  out.uid = std::move(uid);
  if (instrument_id) out.position_key = PositionKey{std::move(instrument_id), std::nullopt};
  return out;
}

// Both parts are optional because the tests need entries without an id and entries that match by
// id but have no symbol to give.
Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol) {
  Instrument out;
  out.id = std::move(id);
  out.symbol = std::move(symbol);
  return out;
}

// Equity serves as a tag: the sets in a test carry different figures, so the value read back tells
// which set was taken.
AccountMetrics metrics_with_equity(double equity) {
  AccountMetrics out;
  out.equity = equity;
  return out;
}

// State with accounts A and B, A current.
AppState state_on_a() {
  AppState state;
  // The second member is the account made current, sent apart from the list. Without it the state
  // would have no current account, and lists named for A would be held instead of applied.
  state.apply(event::Accounts{{account("A"), account("B")}, account("A")});
  return state;
}

// Comparing ids as one vector checks count, order and content together. An order without an id
// shows as "?" so that it still takes up its place in the result.
std::vector<std::string> order_ids(const AppState& state) {
  std::vector<std::string> out;
  for (const Order& o : state.orders) out.push_back(o.order_id.value_or("?"));
  return out;
}

// With no account current, is_current_account accepts any id. Metrics follow the same rule and
// apply at once, but orders and positions that name an account are held back.
TEST(AppState, StartsEmpty) {
  const AppState state;
  EXPECT_EQ(state.status, "Disconnected");
  EXPECT_FALSE(state.connected);
  EXPECT_FALSE(state.current_account_id());
  EXPECT_TRUE(state.is_current_account("anything"));
}

// The empty id stands for whichever account is current. The comparison is case-sensitive, so "a"
// is not A.
TEST(AppState, IsCurrentAccount) {
  const AppState state = state_on_a();
  EXPECT_EQ(state.current_account_id(), "A");
  EXPECT_TRUE(state.is_current_account(""));
  EXPECT_TRUE(state.is_current_account("A"));
  EXPECT_FALSE(state.is_current_account("B"));
  EXPECT_FALSE(state.is_current_account("a"));
}

// A list replaces the one before it and is not merged into it: the orders go from 1 and 2 to 3
// alone, then to none.
TEST(AppStateOrders, AccountRules) {
  AppState state = state_on_a();
  state.apply(event::Orders{"A", {order("1"), order("2")}});
  EXPECT_EQ(order_ids(state), (std::vector<std::string>{"1", "2"}));
  // Another account's orders are dropped.
  state.apply(event::Orders{"B", {order("9")}});
  EXPECT_EQ(order_ids(state), (std::vector<std::string>{"1", "2"}));
  // An empty id means the current account; a one-element list replaces all.
  state.apply(event::Orders{"", {order("3")}});
  EXPECT_EQ(order_ids(state), (std::vector<std::string>{"3"}));
  // An empty list empties.
  state.apply(event::Orders{"A", {}});
  EXPECT_TRUE(state.orders.empty());
  // B's list came while A was current, so it was dropped for good and not held for a later switch
  // to B.
  EXPECT_TRUE(state.pending_orders.empty());
}

// One list is held per account id: two lists for B and one for C leave two entries, with b2 in
// place of b1.
TEST(AppStateOrders, HeldBackUntilTheirAccountBecomesCurrent) {
  AppState state;
  state.apply(event::Orders{"B", {order("b1")}});
  state.apply(event::Orders{"C", {order("c1")}});
  state.apply(event::Orders{"B", {order("b2")}});  // replaces the earlier B list
  EXPECT_TRUE(state.orders.empty());
  ASSERT_EQ(state.pending_orders.size(), 2u);
  // With no account current an empty id still applies at once.
  state.apply(event::Orders{"", {order("x")}});
  EXPECT_EQ(order_ids(state), (std::vector<std::string>{"x"}));

  // Making B current puts its held list in place of x, which had been applied under the empty id,
  // so the two are not joined.
  state.apply(event::Accounts{{account("B"), account("C")}, account("B")});
  EXPECT_EQ(order_ids(state), (std::vector<std::string>{"b2"}));
  EXPECT_TRUE(state.pending_orders.empty());  // C's list is discarded
  // The switch clears b2 with the account it belongs to, and C has nothing to show because its
  // held list went when B became current.
  state.apply(event::AccountSwitched{"C"});
  EXPECT_TRUE(state.orders.empty());
}

// Held lists do not outlive the Accounts event that follows them, even if their account is in its
// list. Here C becomes current, so B's orders and positions are gone and would have to be sent
// again after a switch to B.
TEST(AppStateOrders, AccountsMakingAnotherAccountCurrentDiscardsHeldLists) {
  AppState state;
  state.apply(event::Orders{"B", {order("b1")}});
  state.apply(event::Positions{"B", {position("p")}});
  state.apply(event::Accounts{{account("B"), account("C")}, account("C")});
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.positions.empty());
  EXPECT_TRUE(state.pending_orders.empty());
  EXPECT_TRUE(state.pending_positions.empty());
  // Held lists are also discarded by an Accounts event without a current account.
  state = AppState{};
  state.apply(event::Orders{"B", {order("b1")}});
  state.apply(event::Accounts{{account("B")}, std::nullopt});
  EXPECT_TRUE(state.pending_orders.empty());
}

// The instrument arrives while the positions are still held, so the symbol has to be looked up
// when they are applied, not when they come in. p1 finds 100 and becomes AAPL, p2 has to wait for
// 200, and p3 has no key, so it stays without a symbol through both batches.
TEST(AppStatePositions, HeldBackAndResolvedWhenApplied) {
  AppState state;
  state.apply(
      event::Positions{"A", {position("p1", "100"), position("p2", "200"), position("p3")}});
  state.apply(event::Instruments{{instrument("100", "AAPL")}});
  state.apply(event::Accounts{{account("A")}, account("A")});
  ASSERT_EQ(state.positions.size(), 3u);
  EXPECT_EQ(state.positions[0].symbol, "AAPL");
  EXPECT_EQ(state.positions[1].symbol, std::nullopt);
  EXPECT_EQ(state.positions[2].symbol, std::nullopt);
  // Platforms send instruments in batches, some after the positions: a
  // later instrument fills the positions already applied.
  state.apply(event::Instruments{{instrument("200", "MSFT")}});
  EXPECT_EQ(state.positions[1].symbol, "MSFT");
  EXPECT_EQ(state.positions[2].symbol, std::nullopt);
}

TEST(AppStatePositions, SymbolResolutionRules) {
  AppState state = state_on_a();
  // The list mixes an entry without an id and one without a symbol with two complete ones. A
  // lookup must pass over the first, and on a match with 7 it must leave the symbol absent instead
  // of going on to a neighbour.
  state.apply(event::Instruments{{instrument(std::nullopt, "NOID"), instrument("7", std::nullopt),
                                  instrument("8", "FIRST"), instrument("9", "OTHER")}});
  Position named = position("named", "8");
  // Key 8 would give FIRST, so KEEP shows that a symbol the position already has wins over the
  // lookup.
  named.symbol = "KEEP";
  state.apply(
      event::Positions{"", {named, position("absent-symbol", "7"), position("match", "8")}});
  ASSERT_EQ(state.positions.size(), 3u);
  EXPECT_EQ(state.positions[0].symbol, "KEEP");        // a present symbol is kept
  EXPECT_EQ(state.positions[1].symbol, std::nullopt);  // the match has no symbol itself
  EXPECT_EQ(state.positions[2].symbol, "FIRST");
  // Dropped for another account.
  state.apply(event::Positions{"B", {}});
  // The dropped event carries an empty list, which would have cleared all three positions had it
  // been for the current account.
  EXPECT_EQ(state.positions.size(), 3u);
}

// Leaves the order's own instrument unset and puts the id on its only leg, so that a name can come
// only from the lookup.
Order leg_order(std::string id, std::optional<std::string> instrument_id) {
  Order out = order(std::move(id));
  OrderLeg leg;
  leg.instrument_id = std::move(instrument_id);
  out.legs = std::vector<OrderLeg>{leg};
  return out;
}

// Orders that name their instrument only by a leg's instrument id get its
// symbol from the instruments, also from those that come later.
TEST(AppStateOrders, InstrumentsNamedByTheFirstLegsInstrumentId) {
  AppState state;
  Order named = leg_order("named", "100");
  named.instrument = "KEEP";
  Order second_leg = order("second-leg");
  // The first leg has no instrument id and the second names 100, which is known later, so a lookup
  // through all the legs would give AAPL here. front() refers into a temporary order, which is
  // fine because the leg is copied before that temporary ends.
  second_leg.legs = std::vector<OrderLeg>{OrderLeg{}, leg_order("x", "100").legs->front()};
  state.apply(event::Orders{"A", {leg_order("held", "100"), named, second_leg, order("no-legs")}});
  state.apply(event::Instruments{{instrument("100", "AAPL")}});
  state.apply(event::Accounts{{account("A")}, account("A")});
  ASSERT_EQ(state.orders.size(), 4u);
  EXPECT_EQ(state.orders[0].instrument, "AAPL");  // held back, named when applied
  EXPECT_EQ(state.orders[1].instrument, "KEEP");
  EXPECT_EQ(state.orders[2].instrument, std::nullopt);  // only the first leg counts
  EXPECT_EQ(state.orders[3].instrument, std::nullopt);

  // The empty id applies the list to A at once. 100 is already known, so the first order is named
  // in the same call; 200 is not, so the second waits for the next Instruments event.
  state.apply(event::Orders{"", {leg_order("now", "100"), leg_order("later", "200")}});
  EXPECT_EQ(state.orders[0].instrument, "AAPL");
  EXPECT_EQ(state.orders[1].instrument, std::nullopt);
  state.apply(event::Instruments{{instrument("200", "MSFT")}});
  EXPECT_EQ(state.orders[1].instrument, "MSFT");
}

// complete() writes the names into the caller's own event, which is why each event is kept in a
// variable and read back with std::get. The state is only a source of instruments here, and its
// lists stay empty.
TEST(AppState, CompleteNamesAnEventsOrdersAndPositionsWithoutApplyingIt) {
  AppState state = state_on_a();
  state.apply(event::Instruments{{instrument("100", "AAPL")}});
  BrokerEvent orders = event::Orders{"", {leg_order("1", "100")}};
  state.complete(orders);
  EXPECT_EQ(std::get<event::Orders>(orders).orders[0].instrument, "AAPL");
  BrokerEvent positions = event::Positions{"", {position("p", "100")}};
  state.complete(positions);
  EXPECT_EQ(std::get<event::Positions>(positions).positions[0].symbol, "AAPL");
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.positions.empty());
}

// A metric can name its position by uid or by code. The tests give one and leave the other absent,
// so each way of matching is shown by itself.
PositionMetric metric(std::optional<std::string> uid, std::optional<std::string> code,
                      double open_pl) {
  PositionMetric out;
  out.uid = std::move(uid);
  out.position_code = std::move(code);
  out.open_pl = open_pl;
  return out;
}

// The key holds a code but no instrument id, so such a position can be found by uid or by code,
// while no instrument gives it a symbol.
Position coded_position(std::string uid, std::string code) {
  Position out = position(std::move(uid));
  out.position_key = PositionKey{std::nullopt, std::move(code)};
  return out;
}

// The steps build on one another: the figures left by one event are what the next one has to keep,
// replace or forget.
TEST(AppStatePositionMetrics, PutOnThePositionsTheyNameAndKeptAcrossLists) {
  AppState state = state_on_a();
  // Before the positions: kept for them.
  state.apply(event::PositionMetrics{"A", {metric("u1", std::nullopt, 12.5)}});
  state.apply(event::Positions{
      "A", {coded_position("u1", "C1"), coded_position("u2", "C2"), position("u3")}});
  ASSERT_EQ(state.positions.size(), 3u);
  EXPECT_EQ(state.positions[0].open_pl, 12.5);
  EXPECT_EQ(state.positions[1].open_pl, std::nullopt);

  // The first entry has no uid and finds u2 by its code C2. The second replaces u1's 12.5 with
  // 13.0. Neither names u3, whose figure stays absent and does not become zero.
  state.apply(event::PositionMetrics{
      "", {metric(std::nullopt, "C2", -3.0), metric("u1", std::nullopt, 13.0)}});
  EXPECT_EQ(state.positions[0].open_pl, 13.0);
  EXPECT_EQ(state.positions[1].open_pl, -3.0);
  EXPECT_EQ(state.positions[2].open_pl, std::nullopt);

  // A new list keeps the figures of the positions still in it.
  state.apply(event::Positions{"A", {coded_position("u2", "C2")}});
  EXPECT_EQ(state.positions[0].open_pl, -3.0);
  // u1 was missing from the list before this one, and its 13.0 went with it. Coming back under the
  // same uid does not restore the figure, while u2 carries -3.0 through both lists.
  state.apply(event::Positions{"A", {coded_position("u1", "C1"), coded_position("u2", "C2")}});
  EXPECT_EQ(state.positions[0].open_pl, std::nullopt);  // forgotten with its position
  EXPECT_EQ(state.positions[1].open_pl, -3.0);

  // Another account's figures, by the event or by the entry, are left out.
  state.apply(event::PositionMetrics{"B", {metric("u1", std::nullopt, 99.0)}});
  PositionMetric other = metric("u1", std::nullopt, 98.0);
  other.account_id = "B";
  // The event's empty id passes as the current account, so only the entry's own account_id keeps
  // 98.0 off u1.
  state.apply(event::PositionMetrics{"", {other}});
  EXPECT_EQ(state.positions[0].open_pl, std::nullopt);

  state.apply(event::AccountSwitched{"B"});
  state.apply(event::AccountSwitched{"A"});
  state.apply(event::Positions{"A", {coded_position("u2", "C2")}});
  EXPECT_EQ(state.positions[0].open_pl, std::nullopt);  // a switch forgets them
}

TEST(AppStateMetrics, CachedPerAccountAndTakenOnSwitch) {
  AppState state = state_on_a();
  state.apply(event::AccountMetrics{metrics_with_equity(2.0), "B"});
  EXPECT_FALSE(state.metrics.has_value());
  EXPECT_EQ(state.metrics_cache.at("B").equity, 2.0);

  state.apply(event::AccountMetrics{metrics_with_equity(1.0), "A"});
  EXPECT_EQ(state.metrics->equity, 1.0);
  // An empty id applies to the current account but is not cached.
  state.apply(event::AccountMetrics{metrics_with_equity(1.5), ""});
  EXPECT_EQ(state.metrics->equity, 1.5);
  EXPECT_EQ(state.metrics_cache.count(""), 0u);

  // Gives the switch something to clear: metrics come back from the cache, but orders are not kept
  // for the account that is left.
  state.apply(event::Orders{"A", {order("1")}});
  state.apply(event::AccountSwitched{"B"});
  EXPECT_EQ(state.current_account_id(), "B");
  EXPECT_EQ(state.metrics->equity, 2.0);
  EXPECT_TRUE(state.orders.empty());
  // Back to A takes A's cached metrics (1.0), not the uncached 1.5.
  state.apply(event::AccountSwitched{"A"});
  EXPECT_EQ(state.metrics->equity, 1.0);
}

// Before an account is current, metrics are both shown and cached, unlike a list of orders for a
// named account, which would wait.
TEST(AppStateMetrics, NoCurrentAccountTakesAnyMetricsAtOnce) {
  AppState state;
  state.apply(event::AccountMetrics{metrics_with_equity(5.0), "Z"});
  EXPECT_EQ(state.metrics->equity, 5.0);
  EXPECT_EQ(state.metrics_cache.at("Z").equity, 5.0);
}

TEST(AppStateAccounts, ChangeOfCurrentResetsListsAndTakesCachedMetrics) {
  AppState state = state_on_a();
  state.apply(event::AccountMetrics{metrics_with_equity(3.0), "B"});
  state.apply(event::AccountMetrics{metrics_with_equity(1.0), "A"});
  state.apply(event::Orders{"", {order("1")}});
  state.apply(event::Positions{"", {position("p")}});

  // Same current account: nothing is reset, the lists are replaced.
  state.apply(event::Accounts{{account("A"), account("B"), account("C")}, account("A")});
  EXPECT_EQ(state.accounts.size(), 3u);
  EXPECT_EQ(state.metrics->equity, 1.0);
  EXPECT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.positions.size(), 1u);

  // B's 3.0 was cached while A was current and is taken now. Orders and positions have no such
  // cache, so they are empty until new lists come.
  state.apply(event::Accounts{{account("B")}, account("B")});
  EXPECT_EQ(state.metrics->equity, 3.0);
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.positions.empty());

  state.apply(event::Accounts{{account("C")}, account("C")});
  EXPECT_FALSE(state.metrics.has_value());  // C never cached
  // An Accounts event may come without a current account; the one held before is then given up,
  // not kept.
  state.apply(event::Accounts{{}, std::nullopt});
  EXPECT_FALSE(state.current_account_id());
  EXPECT_FALSE(state.metrics.has_value());
}

// A switch is honoured only for an id in the accounts list. Q is not there, so A stays current and
// keeps its orders.
TEST(AppStateAccounts, SwitchToMissingOrSameAccount) {
  AppState state = state_on_a();
  state.apply(event::Orders{"A", {order("1")}});
  state.apply(event::Positions{"A", {position("p")}});
  const AppState before = state;

  state.apply(event::AccountSwitched{"Q"});
  EXPECT_EQ(state.current_account_id(), "A");
  EXPECT_EQ(state.orders.size(), 1u);

  // Same account, never cached: metrics absent, lists kept.
  state.apply(event::AccountSwitched{"A"});
  EXPECT_FALSE(state.metrics.has_value());
  EXPECT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.accounts, before.accounts);
}

// The current account is sent apart from the list, and only B's list entry carries the code.
// Finding that code on current_account shows that the whole entry was taken, not just its id.
TEST(AppStateAccounts, SwitchTakesACopyOfTheListedAccount) {
  AppState state;
  Account listed = account("B");
  listed.code = "listed";
  Account current = account("A");
  state.apply(event::Accounts{{current, listed}, current});
  state.apply(event::AccountSwitched{"B"});
  EXPECT_EQ(state.current_account->code, "listed");
}

TEST(AppStateInstruments, ReplacedInPlaceByIdOrAppended) {
  AppState state;
  state.apply(event::Instruments{{instrument("1", "A"), instrument("2", "B")}});
  state.apply(
      event::Instruments{{instrument("2", "B2"), instrument("3", "C"), instrument("3", "C2")}});
  // 2 keeps its index and gets the new symbol. 3 comes twice in one event, so its second entry
  // replaces the one just appended, which leaves three entries and not four.
  ASSERT_EQ(state.instruments.size(), 3u);
  EXPECT_EQ(state.instruments[0].symbol, "A");
  EXPECT_EQ(state.instruments[1].symbol, "B2");
  EXPECT_EQ(state.instruments[2].symbol, "C2");
  // Two instruments without id share one entry; the second stays.
  state.apply(event::Instruments{{instrument(std::nullopt, "X"), instrument(std::nullopt, "Y")}});
  ASSERT_EQ(state.instruments.size(), 4u);
  EXPECT_EQ(state.instruments[3].symbol, "Y");
  // Survives account changes.
  state.apply(event::Accounts{{account("A")}, account("A")});
  EXPECT_EQ(state.instruments.size(), 4u);
}

// The first list becomes the state's without a copy, and reads as merging
// it into an empty list would: of entries with the same id (or without one),
// the first one's place holds the last one.
TEST(AppStateInstruments, TheFirstListIsTakenAsItCame) {
  AppState state = state_on_a();
  state.apply(event::Positions{"", {position("p1", "3")}});
  std::vector<Instrument> list = {instrument("1", "A"), instrument("2", "B"), instrument("3", "C")};
  // The address is noted before the move. A copy anywhere between here and the state's list would
  // give another buffer and fail the comparison below.
  const Instrument* const buffer = list.data();
  state.apply(event::Instruments{std::move(list)});
  EXPECT_EQ(state.instruments.data(), buffer);
  // The position was applied before the list came, so taking the buffer whole must still fill in
  // symbols for what is already there.
  EXPECT_EQ(state.positions.at(0).symbol, "C");

  AppState merged;
  merged.apply(event::Instruments{{instrument("1", "A"), instrument(std::nullopt, "X"),
                                   instrument("2", "B"), instrument("1", "A2"),
                                   instrument(std::nullopt, "Y"), instrument("1", "A3")}});
  std::vector<std::optional<std::string>> symbols;
  for (const Instrument& entry : merged.instruments) symbols.push_back(entry.symbol);
  // Id 1 comes three times and ends as A3 at index 0, the two entries without an id meet at index
  // 1 as Y, and B follows at 2.
  EXPECT_EQ(symbols, (std::vector<std::optional<std::string>>{"A3", "Y", "B"}));
  // The next event merges by id into the shortened list: B is replaced at index 2, where an append
  // would have put B2 at 3.
  merged.apply(event::Instruments{{instrument("2", "B2")}});
  EXPECT_EQ(merged.instruments.at(2).symbol, "B2");
}

// The list is public. Lookups notice a changed length and a looked-up entry
// whose id changed, and copies share nothing with their source.
TEST(AppStateInstruments, ListChangedOutsideApplyIsFollowed) {
  AppState state = state_on_a();
  state.apply(event::Instruments{{instrument("1", "A"), instrument("2", "B")}});
  // The length stays 2, so only the entry itself shows the change: 1 must no longer lead to it,
  // and 5 must be found though no event brought that id.
  state.instruments[0].id = "5";
  state.apply(event::Positions{"", {position("p1", "1"), position("p2", "5")}});
  ASSERT_EQ(state.positions.size(), 2u);
  EXPECT_EQ(state.positions[0].symbol, std::nullopt);
  EXPECT_EQ(state.positions[1].symbol, "A");
  // Every entry moves up by one and id 2 now stands twice. The first match in list order wins, so
  // p3 gets EARLIER and not B.
  state.instruments.insert(state.instruments.begin(), instrument("2", "EARLIER"));
  state.apply(event::Positions{"", {position("p3", "2")}});
  EXPECT_EQ(state.positions.at(0).symbol, "EARLIER");
  // Only the new id is looked up: the miss itself must send it to the list.
  state.instruments[2].id = "7";
  state.apply(event::Positions{"", {position("p4", "7")}});
  EXPECT_EQ(state.positions.at(0).symbol, "B");
  state.instruments[2].id = "2";

  AppState copy = state;
  // The copy was taken before this, so it still has three entries and finds 5 at index 1, where A2
  // replaces A. In the emptied source the same id finds nothing and is appended as the only entry.
  state.instruments.clear();
  copy.apply(event::Instruments{{instrument("5", "A2")}});
  ASSERT_EQ(copy.instruments.size(), 3u);
  EXPECT_EQ(copy.instruments[1].symbol, "A2");
  state.apply(event::Instruments{{instrument("5", "NEW")}});
  ASSERT_EQ(state.instruments.size(), 1u);
  EXPECT_EQ(state.instruments[0].symbol, "NEW");
}

// The values stand in the order bid, ask, last, time. An absent one leaves the known value alone,
// so three partial AAPL quotes add up to 1.0, 2.0, 1.5 and 17. MSFT gets an entry even with no
// values, and none of AAPL's reach it.
TEST(AppStateQuotes, MergeKeepsKnownValues) {
  AppState state;
  state.apply(event::Quote{PriceQuote{1.0, 2.0, std::nullopt, std::nullopt, "AAPL"}});
  state.apply(event::Quote{PriceQuote{std::nullopt, std::nullopt, 1.5, std::nullopt, "AAPL"}});
  state.apply(event::Quote{PriceQuote{std::nullopt, std::nullopt, std::nullopt, 17, "AAPL"}});
  state.apply(
      event::Quote{PriceQuote{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "MSFT"}});
  EXPECT_EQ(state.quotes.at("AAPL"), (PriceQuote{1.0, 2.0, 1.5, 17, "AAPL"}));
  EXPECT_EQ(state.quotes.at("MSFT"),
            (PriceQuote{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "MSFT"}));
}

// Destinations are replaced as a whole, so only C remains. A heartbeat changes none of the fields
// checked here; in particular it does not count as being connected.
TEST(AppState, ShortLocateDestinationsAndHeartbeat) {
  AppState state;
  state.apply(event::ShortLocateDestinations{{"A", "B"}});
  state.apply(event::ShortLocateDestinations{{"C"}});
  EXPECT_EQ(state.short_locate_destinations, std::vector<std::string>{"C"});
  const AppState before = state;
  state.apply(event::Heartbeat{});
  EXPECT_EQ(state.short_locate_destinations, before.short_locate_destinations);
  EXPECT_EQ(state.status, "Disconnected");
  EXPECT_FALSE(state.connected);
}

}  // namespace
}  // namespace vexmoor
