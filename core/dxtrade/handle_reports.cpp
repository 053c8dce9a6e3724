// Fills and P&L on DXtrade: the platform answers both only on its stream,
// so each is read on a stream connection of its own (the session's stream
// belongs to the front end that started it), opened and read like the
// session's first burst, then closed.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "dxtrade/frames.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/messages.hpp"
#include "vexmoor/clock.hpp"

namespace vexmoor::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

// The platform pushes the history's orders at once; a slow one gets this long.
constexpr std::chrono::seconds kHistoryAnswerWait{10};
// Reads while waiting for the history look at the deadline this often.
constexpr std::chrono::milliseconds kReadStep{200};
// Without --since: the last day.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

constexpr const char* kFillsAreOrders =
    "DXtrade reports filled orders, not executions: one row per order, its filled quantity at its "
    "average price, "
    "without commission or execution id.";

bool of_account(const std::string& message_account, const std::optional<std::string>& account) {
  return !account || message_account.empty() || message_account == *account;
}

void collect_orders(const DxTradeMessage& message, const std::optional<std::string>& account,
                    std::vector<Order>& orders) {
  const auto* list = std::get_if<message::Orders>(&message.kind);
  if (list == nullptr || !of_account(list->account_id, account)) return;
  orders.insert(orders.end(), list->orders.begin(), list->orders.end());
}

// Hands every message to `on_message` until it returns true (true), the
// deadline passes or the stream ends (false). `deadline()` is asked before
// every read, as it may move; reads wait a short step each, so a quiet
// stream costs no more than the deadline.
template <class Deadline, class OnMessage>
bool read_messages(net::WsConnection& connection, Deadline&& deadline, OnMessage&& on_message) {
  connection.set_read_timeout(kReadStep);
  while (Clock::now() < deadline()) {
    net::WsRead read = connection.read();
    if (read.status == net::WsReadStatus::Closed || read.status == net::WsReadStatus::Failed)
      return false;
    if (read.status != net::WsReadStatus::Text) continue;
    bool done = false;
    for (DxTradeMessage& message : parse_atmosphere_frame(std::move(read.data)).messages) {
      done = on_message(message) || done;
    }
    if (done) return true;
  }
  return false;
}

// The first burst's window, as the session's handshake reads it: until
// `initial_window`, or `follow_up_window` after the accounts came.
class BurstWindow {
 public:
  explicit BurstWindow(const StreamTimings& timings)
      : timings_(timings), deadline_(Clock::now() + timings.initial_window) {}
  Clock::time_point deadline() const { return deadline_; }
  void saw(const DxTradeMessage& message) {
    if (message.is_accounts() && !accounts_seen_) {
      accounts_seen_ = true;
      deadline_ = std::min(deadline_, Clock::now() + timings_.follow_up_window);
    }
  }

 private:
  const StreamTimings& timings_;
  Clock::time_point deadline_;
  bool accounts_seen_ = false;
};

bool is_orders_of(const DxTradeMessage& message, const std::optional<std::string>& account) {
  const auto* list = std::get_if<message::Orders>(&message.kind);
  return list != nullptr && of_account(list->account_id, account);
}

// The platform may send a position before the instrument that names it.
std::optional<std::string> symbol_of_instrument(const AppState& state, const Position& position) {
  if (!position.position_key || !position.position_key->instrument_id) return std::nullopt;
  const auto found = std::find_if(
      state.instruments.begin(), state.instruments.end(),
      [&](const Instrument& i) { return i.id == position.position_key->instrument_id; });
  if (found == state.instruments.end()) return std::nullopt;
  return found->symbol;
}

}  // namespace

Result<FillReport> DxTradeHandle::get_fills(const FillQuery& query) const {
  const std::optional<std::string> account = account_id();
  auto opened = open_stream(base_url_, cookies().to_header_string(), stream_timings_);
  if (!opened) {
    return Error::websocket(fmt::format("Fills failed: the platform's stream did not open: {}",
                                        opened.error().text()))
        .with_code(opened.error().code());
  }
  net::WsConnection& connection = **opened;
  std::vector<Order> orders;
  // The first burst's orders first, so that the history's answer is the
  // next ORDERS message.
  BurstWindow burst(stream_timings_);
  read_messages(
      connection, [&] { return burst.deadline(); },
      [&](const DxTradeMessage& message) {
        burst.saw(message);
        collect_orders(message, account, orders);
        return is_orders_of(message, account);
      });
  const std::int64_t now = epoch_ms_now();
  const auto posted = request_past_orders(query.since_ms.value_or(now - kDayMs), now);
  bool answered = false;
  if (posted) {
    const auto answer_deadline = Clock::now() + kHistoryAnswerWait;
    answered = read_messages(
        connection, [&] { return answer_deadline; },
        [&](const DxTradeMessage& message) {
          collect_orders(message, account, orders);
          return is_orders_of(message, account);
        });
  }
  (void)connection.close(stream_timings_.close_timeout);

  FillBook book;
  for (const Order& order : orders) {
    if (auto fill = fill_from_order(order); fill && passes(query, *fill))
      book.add(std::move(*fill));
  }
  FillReport report;
  report.fills = book.fills();
  report.notes.push_back(kFillsAreOrders);
  if (answered) {
    report.source = "DXtrade order history (historyToOrders) and the orders the stream reports";
  } else {
    report.source = "the orders the DXtrade stream reports (its first burst only)";
    report.notes.push_back(
        posted ? fmt::format("The platform did not answer the order-history request within {} s: "
                             "earlier fills "
                             "may be missing.",
                             kHistoryAnswerWait.count())
               : fmt::format("The order-history request failed ({}): earlier fills may be missing.",
                             posted.error().text()));
  }
  return report;
}

Result<PnlReport> DxTradeHandle::get_pnl() const {
  auto opened = open_stream(base_url_, cookies().to_header_string(), stream_timings_);
  if (!opened) {
    return Error::websocket(fmt::format("P&L failed: the platform's stream did not open: {}",
                                        opened.error().text()))
        .with_code(opened.error().code());
  }
  net::WsConnection& connection = **opened;
  AppState state;
  bool metrics_seen = false, account_metrics_seen = false, positions_seen = false,
       instruments_seen = false;
  BurstWindow burst(stream_timings_);
  read_messages(
      connection, [&] { return burst.deadline(); },
      [&](DxTradeMessage& message) {
        burst.saw(message);
        account_metrics_seen =
            account_metrics_seen || std::holds_alternative<message::AccountMetrics>(message.kind);
        positions_seen = positions_seen || std::holds_alternative<message::Positions>(message.kind);
        instruments_seen =
            instruments_seen || std::holds_alternative<message::Instruments>(message.kind);
        metrics_seen =
            metrics_seen || std::holds_alternative<message::PositionMetrics>(message.kind);
        // The state keeps each position's figure, whichever of the two comes first.
        apply_message(state, std::move(message));
        // Everything a report shows has come (the instruments name the positions).
        return account_metrics_seen && positions_seen && metrics_seen && instruments_seen;
      });
  (void)connection.close(stream_timings_.close_timeout);

  PnlReport report;
  report.account_id = account_id().value_or(state.current_account_id().value_or(""));
  report.source =
      "DXtrade account metrics (ACCOUNT_METRICS) and position metrics (POSITION_METRICS) of the "
      "stream";
  if (state.metrics) {
    report.daily = state.metrics->day_net_pl;
    report.unrealized = state.metrics->open_pl;
    report.realized = state.metrics->day_closed_pl;
  } else {
    report.notes.push_back(
        "The platform sent no account metrics: the account's figures are left out.");
  }
  for (const Position& position : state.positions) {
    PositionPnl row;
    const std::optional<std::string> code =
        position.position_key ? position.position_key->position_code : std::nullopt;
    row.symbol = position.symbol.value_or(
        symbol_of_instrument(state, position).value_or(code.value_or("?")));
    row.position_code = code;
    row.quantity = position.quantity;
    row.unrealized = position.open_pl;
    report.positions.push_back(std::move(row));
  }
  if (!metrics_seen && !report.positions.empty()) {
    report.notes.push_back(
        "The platform sent no position metrics (POSITION_METRICS) in the first seconds of its "
        "stream: the "
        "positions show without their P&L.");
  }
  return report;
}

}  // namespace vexmoor::dxtrade
