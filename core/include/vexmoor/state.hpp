// The in-memory picture of one broker login, fed by broker events.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexmoor/events.hpp"
#include "vexmoor/types.hpp"

namespace vexmoor {

struct AppState {
  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  std::vector<Order> orders;
  std::vector<Instrument> instruments;
  std::string status = "Disconnected";
  std::vector<std::string> short_locate_destinations;
  std::optional<Account> current_account;
  // Keyed by symbol; hashed, as every quote of the stream looks its symbol up.
  std::unordered_map<std::string, PriceQuote> quotes;
  std::map<std::string, AccountMetrics> metrics_cache;
  std::map<std::string, std::vector<Position>> pending_positions;
  std::map<std::string, std::vector<Order>> pending_orders;
  bool connected = false;

  // Applies one event by the account rules; never fails. Writes the [state]
  // traces through the log when its debug lines are on (log::debug_lines()).
  void apply(BrokerEvent event);

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or for the current id.
  bool is_current_account(const std::string& account_id) const;

  // Gives the positions and orders an Orders or Positions event carries the
  // symbols apply would give them from the instruments known, without
  // applying it: for those who look at an event before the state does (the
  // order tracker matches orders by symbol).
  void complete(BrokerEvent& event);

 private:
  void apply_event(event::Accounts event);
  void apply_event(event::AccountSwitched event);
  void apply_event(event::AccountMetrics event);
  void apply_event(event::Orders event);
  void apply_event(event::Positions event);
  void apply_event(event::Instruments event);
  void adopt_instruments(std::vector<Instrument> incoming);
  void apply_event(const event::Quote& event);  // the most frequent event: no copy
  void apply_event(event::ShortLocateDestinations event);
  void apply_event(event::Heartbeat) {}
  void apply_event(const event::Notice&) {}
  void apply_event(const event::PositionMetrics& event);
  // Fill what is absent from the instrument list: a position's symbol by its
  // instrument id, an order's instrument by its first leg's instrument id.
  void resolve_symbols(std::vector<Position>& positions, bool& fresh);
  void resolve_symbols(std::vector<Order>& orders, bool& fresh);
  void resolve_symbols(std::vector<Position>& positions);
  void resolve_symbols(std::vector<Order>& orders);
  // Puts the P&L last heard for each position on it; `prune` forgets the
  // figures of positions not in `positions` (a whole new list).
  void apply_position_pl(std::vector<Position>& positions, bool prune);

  // The current account's positions' P&L by "uid:<uid>" or "code:<code>",
  // kept across Positions events, which replace the list.
  std::map<std::string, double> position_pl_;

  // Where each instrument id first appears in `instruments` (absent ids share
  // one slot), so that merges and symbol resolution need no search. apply
  // keeps it in step, being the list's only writer; should the list be
  // changed elsewhere, it is indexed again when its length changed, and at
  // the first miss or disagreeing hit of an event.
  struct InstrumentIndex {
    std::unordered_map<std::string, std::size_t> by_id;
    std::optional<std::size_t> absent_id;
    std::size_t indexed = 0;  // the length of `instruments` it describes
    bool duplicates = false;  // an id (or the absent one) appears more than once
  };
  InstrumentIndex instrument_index_;
  bool index_instruments();  // true when it had to index again
  void reindex_instruments();
  // `fresh`: the index was rebuilt during this event, so a miss is final.
  std::optional<std::size_t> find_instrument(const std::optional<std::string>& id, bool& fresh);
};

}  // namespace vexmoor
