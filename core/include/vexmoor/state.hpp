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

 private:
  void apply_event(event::Accounts event);
  void apply_event(event::AccountSwitched event);
  void apply_event(event::AccountMetrics event);
  void apply_event(event::Orders event);
  void apply_event(event::Positions event);
  void apply_event(event::Instruments event);
  void apply_event(const event::Quote& event);  // the most frequent event: no copy
  void apply_event(event::ShortLocateDestinations event);
  void apply_event(event::Heartbeat) {}
  void apply_event(const event::Notice&) {}
  void resolve_symbols(std::vector<Position>& positions);

  // Where each instrument id first appears in `instruments` (absent ids share
  // one slot), so that merges and symbol resolution need no search. apply
  // keeps it in step, being the list's only writer; should the list be
  // changed elsewhere, it is indexed again when its length changed, and at
  // the first miss or disagreeing hit of an event.
  struct InstrumentIndex {
    std::unordered_map<std::string, std::size_t> by_id;
    std::optional<std::size_t> absent_id;
    std::size_t indexed = 0;  // the length of `instruments` it describes
  };
  InstrumentIndex instrument_index_;
  bool index_instruments();  // true when it had to index again
  void reindex_instruments();
  // `fresh`: the index was rebuilt during this event, so a miss is final.
  std::optional<std::size_t> find_instrument(const std::optional<std::string>& id, bool& fresh);
};

}  // namespace vexmoor
