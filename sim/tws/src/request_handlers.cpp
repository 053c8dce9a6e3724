// The gateway's answers to decoded requests, shaped like a paper IB Gateway's.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <string>

#include "connection.hpp"
#include "encoders.hpp"
#include "handlers.hpp"

namespace vexmoor::tws_sim {

namespace {

// TWS refuses a third concurrent account-summary subscription.
constexpr std::size_t kMaxAccountSummaries = 2;
// TWS answers a symbol search with at most this many contracts.
constexpr std::size_t kMaxSymbolSamples = 16;

std::int64_t int_field(const DecodedRequest& r, const char* name) {
  return r.fields.at(name).get<std::int64_t>();
}

std::string text_field(const DecodedRequest& r, const char* name) {
  return r.fields.at(name).get<std::string>();
}

// A decoded number back in wire form; `unset` when the client left it unset.
std::string number_field(const DecodedRequest& r, const char* name, const std::string& unset) {
  const auto& value = r.fields.at(name);
  if (value.is_null()) return unset;
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return format_double(value.get<double>());
}

std::string upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

void greet(Connection& c) {
  const Scenario& s = c.scenario();
  c.send(managed_accounts(s.managed_accounts));
  c.send(next_valid_id(c.gateway().book.next_order_id()));
  for (const Notice& notice : s.farm_notices) {
    c.send(error_message(c.server_version(), -1, notice.code, notice.text));
  }
  // TWS repeats the open orders of a client id when that client reconnects.
  for (const OrderRecord& order : c.gateway().book.open_orders()) {
    if (order.client_id == c.session.client_id) send_order(c, order);
  }
  for (const auto& raw : s.raw_after_start) {
    Fields f;
    for (const auto& field : raw) f.add(field);
    c.send(f);
  }
  c.schedule_pushed_orders();
  c.schedule_connectivity_notices();
}

void start_api(Connection& c, const DecodedRequest& r) {
  if (c.session.started) return;  // a repeated startApi is logged and otherwise ignored
  const std::int64_t client_id = int_field(r, "clientId");
  auto& owners = c.gateway().client_ids;
  if (c.failing_with(FailureMode::Mode::ClientIdInUse) || owners.count(client_id) > 0) {
    c.send(error_message(
        c.server_version(), -1, error_code::kClientIdInUse,
        "Unable to connect as the client id is already in use. Retry with a unique client id."));
    c.close_after_sending();
    return;
  }
  owners[client_id] = c.number();
  c.session.started = true;
  c.session.client_id = client_id;
  greet(c);
}

// The tags of a reqAccountSummary: plain tags, and which ledger currencies.
struct SummarySelection {
  std::set<std::string> tags;
  bool all_ledger_currencies = false;
  std::set<std::string> ledger_currencies;

  bool wants_ledger(const std::string& currency) const {
    return all_ledger_currencies || ledger_currencies.count(currency) > 0;
  }
};

SummarySelection parse_summary_tags(const std::string& text) {
  SummarySelection selection;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    std::string tag = text.substr(begin, end - begin);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    if (tag == "$LEDGER") {
      selection.ledger_currencies.insert("BASE");
    } else if (tag == "$LEDGER:ALL") {
      selection.all_ledger_currencies = true;
    } else if (tag.rfind("$LEDGER:", 0) == 0) {
      selection.ledger_currencies.insert(tag.substr(8));
    } else if (!tag.empty()) {
      selection.tags.insert(tag);
    }
    begin = end + 1;
  }
  return selection;
}

void req_account_summary(Connection& c, const DecodedRequest& r) {
  const std::int64_t req_id = int_field(r, "reqId");
  auto& active = c.session.account_summaries;
  if (active.size() >= kMaxAccountSummaries && active.count(req_id) == 0) {
    c.send(error_message(
        c.server_version(), req_id, error_code::kRequestRefused,
        "Error processing request.-'ReqAccountSummary(62)' : cause - Maximum number of account "
        "summary requests exceeded; desubscribe to previous request first"));
    return;
  }
  active.insert(req_id);
  const std::string group = text_field(r, "groupName");
  const SummarySelection selection = parse_summary_tags(text_field(r, "tags"));
  for (const AccountSummary& summary : c.scenario().account_summary) {
    if (group != "All" && group != summary.account) continue;
    // An account whose equity follows the market gets it in these two.
    const std::optional<double> equity = live_equity(c.gateway(), summary.account);
    for (SummaryRow row : summary.rows) {
      if (selection.tags.count(row.tag) == 0) continue;
      if (equity && (row.tag == "NetLiquidation" || row.tag == "EquityWithLoanValue"))
        row.value = format_double(*equity);
      c.send(account_summary(req_id, summary.account, row));
    }
    for (const SummaryRow& row : summary.ledger) {
      if (selection.wants_ledger(row.currency))
        c.send(account_summary(req_id, summary.account, row));
    }
  }
  c.send(account_summary_end(req_id));
}

void req_positions(Connection& c) {
  for (const PositionRow& row : c.gateway().positions) c.send(position(row));
  c.send(position_end());
  c.session.positions_subscribed = true;
}

void req_open_orders(Connection& c, bool all_clients) {
  for (const OrderRecord& order : c.gateway().book.open_orders()) {
    if (all_clients || order.client_id == c.session.client_id) send_order(c, order);
  }
  c.send(open_order_end());
}

void req_pnl(Connection& c, const DecodedRequest& r) {
  const std::string account = text_field(r, "account");
  for (const PnlSeries& series : c.scenario().pnl) {
    if (series.account == account) {
      c.start_pnl(int_field(r, "reqId"), series);
      return;
    }
  }
  // TWS stays silent about P&L it cannot compute.
}

void place_order(Connection& c, const DecodedRequest& r) {
  OrderBook& book = c.gateway().book;
  const std::int64_t order_id = int_field(r, "orderId");
  const OrderRecord* existing = book.find(order_id);
  if (existing == nullptr && book.closed_status(order_id) != nullptr) {
    c.send(error_message(c.server_version(), order_id, error_code::kDuplicateOrderId,
                         "Duplicate order id"));
    return;
  }
  // Placing an open order's id again modifies that order.
  OrderRecord order = existing != nullptr ? *existing : OrderRecord{};
  order.order_id = order_id;
  if (existing == nullptr) order.perm_id = book.take_perm_id();
  order.client_id = c.session.client_id;
  order.con_id = int_field(r, "contract.conId");
  order.symbol = text_field(r, "contract.symbol");
  order.sec_type = text_field(r, "contract.secType");
  order.exchange = text_field(r, "contract.exchange");
  order.currency = text_field(r, "contract.currency");
  order.local_symbol = text_field(r, "contract.localSymbol");
  if (order.local_symbol.empty()) order.local_symbol = order.symbol;
  order.trading_class = text_field(r, "contract.tradingClass");
  order.action = text_field(r, "action");
  order.total_quantity = number_field(r, "totalQuantity", "0");
  order.order_type = text_field(r, "orderType");
  // TWS reports 0 for prices an order does not use.
  order.lmt_price = number_field(r, "lmtPrice", "0");
  order.aux_price = number_field(r, "auxPrice", "0");
  order.tif = text_field(r, "tif");
  order.oca_group = text_field(r, "ocaGroup");
  order.parent_id = int_field(r, "parentId");
  order.trailing_percent = number_field(r, "trailingPercent", "");
  if (order.order_type == "TRAIL") {
    // The client's initial stop, else TWS starts it from the market.
    order.trail_stop_price = number_field(r, "trailStopPrice", "");
  }
  order.order_ref = text_field(r, "orderRef");
  order.outside_rth = r.fields.at("outsideRth").get<bool>();
  order.account = text_field(r, "account");
  if (order.account.empty() && !c.scenario().managed_accounts.empty()) {
    order.account = c.scenario().managed_accounts.front();
  }
  if (existing != nullptr) {
    // A modification keeps what the order has been through: a child waiting
    // for its parent keeps waiting; a triggered stop-limit stays a limit.
    if (existing->status != "PreSubmitted" || existing->parent_id == 0)
      order.status = c.scenario().place_order_status;
    if (existing->order_type != order.order_type || existing->aux_price != order.aux_price)
      order.triggered = false;
    answer_placed_order(c, order, true);
    return;
  }
  order.status = c.scenario().place_order_status;
  order.filled = std::string(1, '0');  // not = "0": GCC 12 -O3 reports a false -Wrestrict there
  order.remaining = order.total_quantity;
  order.avg_fill_price = std::string(1, '0');
  order.last_fill_price = std::string(1, '0');
  // TWS holds an order sent with transmit off until its bracket's last
  // order transmits.
  if (!r.fields.at("transmit").get<bool>()) {
    book.note_id(order_id);
    c.gateway().held[order_id] = order;
    return;
  }
  if (order.parent_id != 0 && c.gateway().held.count(order.parent_id) > 0) {
    release_bracket(c, order);
    return;
  }
  answer_placed_order(c, order, false);
}

// Whether this connection may cancel `order`: TWS keeps order ids per client
// id, so another client's order is not found, unless the connection is the
// master client id. Orders of client id 0 (the scenario's own, as if typed
// in TWS) any connection may cancel.
bool may_cancel(const Connection& c, const OrderRecord& order) {
  if (!c.scenario().cancel_own_orders_only) return true;
  if (order.client_id == 0 || order.client_id == c.session.client_id) return true;
  return c.scenario().master_client_id == c.session.client_id;
}

void cancel_order(Connection& c, const DecodedRequest& r) {
  OrderBook& book = c.gateway().book;
  const std::int64_t order_id = int_field(r, "orderId");
  const OrderRecord* found = book.find(order_id);
  const std::string id_text = std::to_string(order_id);
  if (found != nullptr && !may_cancel(c, *found)) {
    c.send(error_message(c.server_version(), order_id, error_code::kCancelNotFound,
                         "OrderId " + id_text + " that needs to be cancelled is not found."));
    return;
  }
  auto& held = c.gateway().held;
  if (found == nullptr && held.count(order_id) > 0) {
    // A held order was never transmitted: it goes at once.
    OrderRecord order = held.at(order_id);
    held.erase(order_id);
    order.status = "Cancelled";
    book.update(order);
    c.send(order_status(c.server_version(), order));
    c.send(error_message(c.server_version(), order_id, error_code::kOrderCancelled,
                         "Order Canceled - reason:"));
    cancel_linked(c.gateway(), order);
    return;
  }
  if (found == nullptr) {
    if (const std::string* status = book.closed_status(order_id)) {
      c.send(error_message(
          c.server_version(), order_id, error_code::kCancelNotCancellable,
          "OrderId " + id_text +
              " that needs to be cancelled cannot be cancelled, state: " + *status + "."));
    } else {
      c.send(error_message(c.server_version(), order_id, error_code::kCancelNotFound,
                           "OrderId " + id_text + " that needs to be cancelled is not found."));
    }
    return;
  }
  OrderRecord order = *found;
  if (c.scenario().cancel_pending_first) {
    order.status = "PendingCancel";
    c.send(order_status(c.server_version(), order));
  }
  order.status = "Cancelled";
  book.update(order);
  c.send(order_status(c.server_version(), order));
  c.send(error_message(c.server_version(), order_id, error_code::kOrderCancelled,
                       "Order Canceled - reason:"));
  // A parent's children go with it.
  cancel_linked(c.gateway(), order);
}

void req_matching_symbols(Connection& c, const DecodedRequest& r) {
  const std::string pattern = upper(text_field(r, "pattern"));
  std::vector<const SymbolSample*> matches;
  if (!pattern.empty()) {
    for (const SymbolSample& sample : c.scenario().symbol_samples) {
      if (matches.size() == kMaxSymbolSamples) break;
      const bool by_symbol = upper(sample.symbol).rfind(pattern, 0) == 0;
      const bool by_name = upper(sample.description).find(pattern) != std::string::npos;
      if (by_symbol || by_name) matches.push_back(&sample);
    }
  }
  c.send(symbol_samples(c.server_version(), int_field(r, "reqId"), matches));
}

bool contract_matches(const ContractDetailsRecord& d, const DecodedRequest& r) {
  const std::int64_t con_id = int_field(r, "contract.conId");
  if (con_id != 0) return d.con_id == con_id;
  const std::string sec_type = text_field(r, "contract.secType");
  const std::string currency = text_field(r, "contract.currency");
  return upper(d.symbol) == upper(text_field(r, "contract.symbol")) &&
         (sec_type.empty() || sec_type == d.sec_type) &&
         (currency.empty() || currency == d.currency);
}

void req_contract_details(Connection& c, const DecodedRequest& r) {
  const std::int64_t req_id = int_field(r, "reqId");
  std::vector<const ContractDetailsRecord*> matches;
  for (const auto& details : c.scenario().contract_details) {
    if (contract_matches(details, r)) matches.push_back(&details);
  }
  if (matches.empty()) {
    // TWS ends a fruitless search with this error alone.
    c.send(error_message(c.server_version(), req_id, error_code::kNoSecurityDefinition,
                         "No security definition has been found for the request"));
    return;
  }
  for (const auto* details : matches) c.send(contract_data(c.server_version(), req_id, *details));
  c.send(contract_data_end(req_id));
}

std::int64_t now_seconds(const Scenario& s) {
  return s.current_time ? *s.current_time : static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

void handle_request(Connection& c, const DecodedRequest& r) {
  switch (*r.msg_id) {
    case request_id::kStartApi:
      return start_api(c, r);
    case request_id::kReqIds:
      return c.send(next_valid_id(c.gateway().book.next_order_id()));
    case request_id::kReqManagedAccts:
      return c.send(managed_accounts(c.scenario().managed_accounts));
    case request_id::kReqCurrentTime:
      return c.send(current_time(now_seconds(c.scenario())));
    case request_id::kReqAccountSummary:
      return req_account_summary(c, r);
    case request_id::kCancelAccountSummary:
      c.session.account_summaries.erase(int_field(r, "reqId"));
      return;
    case request_id::kReqPositions:
      return req_positions(c);
    case request_id::kCancelPositions:
      c.session.positions_subscribed = false;
      return;
    case request_id::kReqAllOpenOrders:
      return req_open_orders(c, true);
    case request_id::kReqOpenOrders:
      return req_open_orders(c, false);
    case request_id::kReqAutoOpenOrders:
      return;  // binding TWS orders has no effect here
    case request_id::kReqPnL:
      return req_pnl(c, r);
    case request_id::kCancelPnL:
      return c.stop_pnl(int_field(r, "reqId"));
    case request_id::kReqPnLSingle:
      return req_pnl_single(c, r);
    case request_id::kCancelPnLSingle:
      return;  // answered once: nothing to stop
    case request_id::kPlaceOrder:
      return place_order(c, r);
    case request_id::kCancelOrder:
      return cancel_order(c, r);
    case request_id::kReqGlobalCancel:
      return req_global_cancel(c);
    case request_id::kReqMatchingSymbols:
      return req_matching_symbols(c, r);
    case request_id::kReqContractDetails:
      return req_contract_details(c, r);
    case request_id::kReqExecutions:
      return req_executions(c, r);
    case request_id::kReqMktData:
      return req_mkt_data(c, r);
    case request_id::kCancelMktData:
      return cancel_mkt_data(c, r);
    case request_id::kReqMarketDataType:
      return req_market_data_type(c, r);
    default:
      return;
  }
}

}  // namespace vexmoor::tws_sim
