/*
 * Folds broker events into one view of the accounts, metrics, positions, orders, instruments and
 * quotes. apply sends each event to the apply_event overload for its type. Position and order
 * lists that name an account before a current one is known are held back until an accounts event
 * settles it; lists for another account are dropped. Symbols missing from positions and orders are
 * filled in from the instruments through an index, both when a list arrives and when instruments
 * do. Open profit figures are kept apart from the positions, since either may come first.
 */
#include "vexmoor/state.hpp"

#include <algorithm>
#include <utility>

#include "model/state_traces.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor {
namespace {

// Builds the trace only when tracing is on.
template <class MakeLine>
void trace_with(MakeLine make_line) {
  // The line is built at once or not at all, so callers may capture by reference. They must trace
  // before moving out of what the line shows.
  if (log::debug_lines()) log::write(make_line());
}

// The prefixes keep the two kinds of key apart in one map: uid 7 and code 7 become "uid:7" and
// "code:7".
std::string uid_key(const std::string& uid) { return "uid:" + uid; }
std::string code_key(const std::string& code) { return "code:" + code; }

std::optional<AccountMetrics> cached_metrics(const std::map<std::string, AccountMetrics>& cache,
                                             const std::string& account_id) {
  const auto it = cache.find(account_id);
  if (it == cache.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void AppState::apply(BrokerEvent event) {
  // Moving the variant hands each payload over as an rvalue, so overloads taking their event by
  // value can move its lists into the state without copying.
  std::visit([this](auto&& payload) { apply_event(std::forward<decltype(payload)>(payload)); },
             std::move(event));
}

std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}

bool AppState::is_current_account(const std::string& account_id) const {
  // An event without an account id is taken to mean the current account, and while no account is
  // current any id matches.
  return account_id.empty() || !current_account || current_account->id == account_id;
}

void AppState::apply_event(event::Accounts event) {
  // Taken before current_account is overwritten below, since the comparison needs the former id.
  const std::optional<std::string> old_id = current_account_id();
  std::optional<std::string> new_id;
  if (event.current) new_id = event.current->id;
  trace_with([&] { return state_traces::accounts(old_id, new_id, event.accounts.size()); });

  // Lists and figures belong to one account, so a change of id clears them. Metrics come back from
  // the cache if that account has sent any. A repeated event with the same current account keeps
  // everything.
  if (old_id != new_id) {
    metrics = new_id ? cached_metrics(metrics_cache, *new_id) : std::nullopt;
    positions.clear();
    orders.clear();
    position_pl_.clear();
    trace_with([&] { return state_traces::account_changed(metrics.has_value()); });
  }

  current_account = std::move(event.current);
  accounts = std::move(event.accounts);

  if (current_account) {
    const std::string& id = current_account->id;
    // extract takes the entry out of the map, so its list can be moved instead of copied.
    if (auto held = pending_positions.extract(id)) {
      std::vector<Position> list = std::move(held.mapped());
      // Symbols and figures are filled in before the list becomes the state's, as for a list that
      // arrives directly.
      resolve_symbols(list);
      apply_position_pl(list, true);
      trace_with([&] { return state_traces::buffered_positions(list.size(), id); });
      positions = std::move(list);
    }
    if (auto held = pending_orders.extract(id)) {
      trace_with([&] { return state_traces::buffered_orders(held.mapped().size(), id); });
      resolve_symbols(held.mapped());
      orders = std::move(held.mapped());
    }
  }
  // Lists held back for any other account are stale now.
  pending_positions.clear();
  pending_orders.clear();
}

void AppState::apply_event(event::AccountSwitched event) {
  const std::optional<std::string> old_id = current_account_id();
  trace_with([&] { return state_traces::account_switched(old_id, event.account_id); });

  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const Account& account) {
    return account.id == event.account_id;
  });
  // An unknown target changes nothing: the current account and its lists stay.
  if (found == accounts.end()) {
    trace_with([&] { return state_traces::switch_target_missing(event.account_id); });
    return;
  }
  const bool same = old_id == event.account_id;
  current_account = *found;
  // Metrics are read from the cache even when the account stays the same, whereas the lists are
  // cleared only on a real change.
  metrics = cached_metrics(metrics_cache, event.account_id);
  if (!same) {
    positions.clear();
    orders.clear();
    position_pl_.clear();
  }
  trace_with(
      [&] { return state_traces::switched_to(event.account_id, same, metrics.has_value()); });
}

void AppState::apply_event(event::AccountMetrics event) {
  const bool matches = is_current_account(event.account_id);
  trace_with([&] {
    return state_traces::account_metrics(event.account_id, current_account_id(), matches);
  });
  // Metrics of other accounts are cached too, so that a later switch can show them at once. This
  // copy must come before the move below. Metrics without an account id have no key and are not
  // cached.
  if (!event.account_id.empty()) metrics_cache.insert_or_assign(event.account_id, event.metrics);
  if (matches) {
    trace_with([&] { return state_traces::metrics_values(event.metrics); });
    metrics = std::move(event.metrics);
  }
}

void AppState::apply_event(event::Orders event) {
  // With no current account, a named list waits under its id, and a newer list for the same id
  // replaces it. A list without an id is applied directly.
  if (!current_account && !event.account_id.empty()) {
    pending_orders.insert_or_assign(std::move(event.account_id), std::move(event.orders));
  } else if (is_current_account(event.account_id)) {
    resolve_symbols(event.orders);
    orders = std::move(event.orders);
  }
}

void AppState::apply_event(event::Positions event) {
  if (!current_account && !event.account_id.empty()) {
    pending_positions.insert_or_assign(std::move(event.account_id), std::move(event.positions));
  } else if (is_current_account(event.account_id)) {
    resolve_symbols(event.positions);
    // This is the full list, so figures that match none of its positions are dropped.
    apply_position_pl(event.positions, true);
    positions = std::move(event.positions);
  }
}

void AppState::apply_event(event::Instruments event) {
  if (instruments.empty()) {
    adopt_instruments(std::move(event.instruments));
    return;
  }
  // Shared by all lookups of this event. Every new instrument is a miss at first, and without the
  // flag each miss would rebuild the whole index.
  bool fresh = index_instruments();
  // Room for a long list at once, still growing geometrically over many
  // short ones.
  if (const std::size_t most = instruments.size() + event.instruments.size();
      most > instruments.capacity()) {
    // With 100 instruments at capacity 100, a batch of 5 reserves 200 places, not 105. Reserving
    // just the exact need could reallocate on every small batch.
    instruments.reserve(std::max(most, 2 * instruments.capacity()));
  }
  for (Instrument& incoming : event.instruments) {
    trace_with([&] { return state_traces::instrument(incoming); });
    if (const std::optional<std::size_t> slot = find_instrument(incoming.id, fresh)) {
      // Replaced in place: the id and the slot stay the same, so the index needs no change.
      instruments[*slot] = std::move(incoming);
      continue;
    }
    // The slot and id are recorded before the push, because the move leaves the id of `incoming`
    // unspecified.
    const std::size_t index = instruments.size();
    if (incoming.id) {
      instrument_index_.by_id.emplace(*incoming.id, index);
    } else {
      instrument_index_.absent_id = index;
    }
    instruments.push_back(std::move(incoming));
    // Kept equal to the list size, or index_instruments would take the list for changed and
    // rebuild.
    instrument_index_.indexed = instruments.size();
  }
  // Platforms send their instruments in several batches, some after the
  // positions and orders that name them.
  resolve_symbols(positions, fresh);
  resolve_symbols(orders, fresh);
}

// The first list (usually the platform's whole list) becomes the state's as
// it is: merging it one by one would hold the list and its copy at once.
void AppState::adopt_instruments(std::vector<Instrument> incoming) {
  for (const Instrument& instrument : incoming)
    trace_with([&] { return state_traces::instrument(instrument); });
  instruments = std::move(incoming);
  reindex_instruments();
  // As merging would leave it: of instruments with the same id, the first
  // one's place holds the last one.
  if (instrument_index_.duplicates) {
    // For ids A, B, A the third entry moves into slot 0 and slot 2 is marked. The loop below then
    // closes the gap, leaving the later A followed by B.
    std::vector<bool> replaced(instruments.size(), false);
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      // Indexed from this list just now: every id is found.
      const std::size_t first = instruments[i].id
                                    ? instrument_index_.by_id.find(*instruments[i].id)->second
                                    : *instrument_index_.absent_id;
      if (first == i) continue;
      instruments[first] = std::move(instruments[i]);
      replaced[i] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      if (replaced[i]) continue;
      // The check avoids moving an element onto itself, which happens until the first gap.
      if (kept != i) instruments[kept] = std::move(instruments[i]);
      ++kept;
    }
    instruments.erase(instruments.begin() + static_cast<std::ptrdiff_t>(kept), instruments.end());
    // Closing gaps shifts later entries, so the slots recorded before are no longer right.
    reindex_instruments();
  }
  // The index was built from this very list, so a miss is final and must not cause another
  // rebuild.
  bool fresh = true;
  resolve_symbols(positions, fresh);
  resolve_symbols(orders, fresh);
}

void AppState::apply_event(const event::Quote& event) {
  const PriceQuote& update = event.quote;
  trace_with([&] { return state_traces::price_update(update); });
  // Creates the entry on a symbol's first quote. Later ones merge into it: after bid 10 and ask
  // 11, an update with only a last price leaves both as they were.
  const auto [slot, inserted] = quotes.try_emplace(update.symbol);
  PriceQuote& entry = slot->second;
  if (inserted) entry.symbol = update.symbol;
  // Absent fields carry no news: they never erase a known value.
  if (update.bid) entry.bid = update.bid;
  if (update.ask) entry.ask = update.ask;
  if (update.last) entry.last = update.last;
  if (update.time) entry.time = update.time;
}

void AppState::apply_event(event::ShortLocateDestinations event) {
  trace_with([&] { return state_traces::short_locate_destinations(event.codes); });
  short_locate_destinations = std::move(event.codes);
}

void AppState::apply_event(const event::PositionMetrics& event) {
  if (current_account && !is_current_account(event.account_id)) return;
  for (const PositionMetric& metric : event.metrics) {
    if (!metric.open_pl) continue;
    // A single figure may name its own account, and one for another account is skipped even when
    // the event as a whole passed.
    if (metric.account_id && current_account && !metric.account_id->empty() &&
        *metric.account_id != current_account->id) {
      continue;
    }
    // The uid goes before the position code, in the same order in which apply_position_pl looks
    // them up. A figure with neither is dropped.
    if (metric.uid) {
      position_pl_.insert_or_assign(uid_key(*metric.uid), *metric.open_pl);
    } else if (metric.position_code) {
      position_pl_.insert_or_assign(code_key(*metric.position_code), *metric.open_pl);
    }
  }
  // apply_position_pl fills only empty figures, so old ones must go first or they would hide the
  // new. Positions this event leaves out get their stored figure back.
  for (Position& position : positions) position.open_pl.reset();
  // The positions may not have come yet: the figures wait for them.
  apply_position_pl(positions, false);
}

// Copies stored figures onto the positions in `list`. A figure a position already has is kept.
// With `prune`, stored figures that matched no position are forgotten, so that is only right for a
// complete list.
void AppState::apply_position_pl(std::vector<Position>& list, bool prune) {
  if (position_pl_.empty()) return;
  std::map<std::string, double> kept;
  const auto take = [&](const std::string& key, Position& position) {
    const auto found = position_pl_.find(key);
    if (found == position_pl_.end()) return false;
    if (!position.open_pl) position.open_pl = found->second;
    if (prune) kept.insert(*found);
    return true;
  };
  for (Position& position : list) {
    // The code is tried only if the uid is absent or has no figure.
    if (position.uid && take(uid_key(*position.uid), position)) continue;
    if (position.position_key && position.position_key->position_code) {
      take(code_key(*position.position_key->position_code), position);
    }
  }
  // Figures of positions no longer held go with them.
  if (prune) position_pl_ = std::move(kept);
}

// Fills in symbols inside an event without applying it. Only orders and positions are touched,
// though the instrument index may be rebuilt on the way.
void AppState::complete(BrokerEvent& event) {
  if (auto* list = std::get_if<event::Orders>(&event)) {
    resolve_symbols(list->orders);
  } else if (auto* held = std::get_if<event::Positions>(&event)) {
    resolve_symbols(held->positions);
  }
}

void AppState::resolve_symbols(std::vector<Position>& list) {
  bool fresh = index_instruments();
  resolve_symbols(list, fresh);
}

void AppState::resolve_symbols(std::vector<Order>& list) {
  bool fresh = index_instruments();
  resolve_symbols(list, fresh);
}

void AppState::resolve_symbols(std::vector<Position>& list, bool& fresh) {
  for (Position& position : list) {
    // A symbol that is already there is never overwritten.
    if (position.symbol || !position.position_key || !position.position_key->instrument_id)
      continue;
    if (const std::optional<std::size_t> match =
            find_instrument(position.position_key->instrument_id, fresh)) {
      position.symbol = instruments[*match].symbol;
    }
  }
}

void AppState::resolve_symbols(std::vector<Order>& list, bool& fresh) {
  for (Order& order : list) {
    // An order takes its symbol from its first leg, whatever the others name.
    if (order.instrument || !order.legs || order.legs->empty() ||
        !order.legs->front().instrument_id)
      continue;
    if (const std::optional<std::size_t> match =
            find_instrument(order.legs->front().instrument_id, fresh)) {
      order.instrument = instruments[*match].symbol;
    }
  }
}

bool AppState::index_instruments() {
  // Only the size is compared, which is cheap but misses a change in place that keeps the size.
  // find_instrument catches those.
  if (instrument_index_.indexed == instruments.size()) return false;
  reindex_instruments();
  return true;
}

void AppState::reindex_instruments() {
  InstrumentIndex index;
  index.by_id.reserve(instruments.size());
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    if (instruments[i].id) {
      // try_emplace keeps the first slot for an id. It must stand on the left of ||, since
      // otherwise the first duplicate would stop later ids from being indexed.
      index.duplicates = !index.by_id.try_emplace(*instruments[i].id, i).second || index.duplicates;
    } else if (!index.absent_id) {
      // Having no id counts as an id of its own: the first such instrument gets the slot and
      // further ones are duplicates.
      index.absent_id = i;
    } else {
      index.duplicates = true;
    }
  }
  index.indexed = instruments.size();
  instrument_index_ = std::move(index);
}

// Finds the slot of an instrument by id, where an absent id finds the instrument without one.
// `fresh` says whether the index was already rebuilt during this event, and is set here when that
// happens.
std::optional<std::size_t> AppState::find_instrument(const std::optional<std::string>& id,
                                                     bool& fresh) {
  const auto look_up = [&]() -> std::optional<std::size_t> {
    if (!id) return instrument_index_.absent_id;
    const auto found = instrument_index_.by_id.find(*id);
    if (found == instrument_index_.by_id.end()) return std::nullopt;
    return found->second;
  };
  std::optional<std::size_t> slot = look_up();
  // The slot is checked against the list itself, bounds first, because the list may have shrunk or
  // been reordered since it was indexed.
  const bool agrees = slot && *slot < instruments.size() && instruments[*slot].id == id;
  if (!agrees && !fresh) {
    // A miss, or a hit that no longer agrees, may come from the list having
    // been changed in place outside apply: checked once per event against a
    // fresh index, after which the index is kept in step by apply alone.
    reindex_instruments();
    fresh = true;
    slot = look_up();
  }
  return slot;
}

}  // namespace vexmoor
