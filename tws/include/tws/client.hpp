// A client of the TWS API socket protocol, connected to one TWS or IB
// Gateway. It is shared (std::shared_ptr) and every operation may be called
// from any thread. One reader thread per client cuts and routes the
// gateway's messages; writes from several threads are serialised.
//
// The connection closes when the last reference to the client goes; every
// subscription then ends and its waiting reader wakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/executions.hpp"
#include "tws/market_data.hpp"
#include "tws/messages.hpp"
#include "tws/order.hpp"
#include "tws/result.hpp"
#include "tws/subscription.hpp"

namespace tws {

// The protocol versions this client speaks: 100 is the first with the
// current framing, 176 the first whose symbol search carries descriptions.
inline constexpr int kMinServerVersion = 100;
inline constexpr int kMaxServerVersion = 176;

struct ClientOptions {
  // TCP connect, version answer and the first nextValidId/managedAccounts.
  std::chrono::milliseconds handshake_timeout{10'000};
  // A request's complete answer (end marker or single reply).
  std::chrono::milliseconds answer_timeout{60'000};
  // The final answer to a cancel (Cancelled, ApiCancelled or a refusal).
  std::chrono::milliseconds cancel_timeout{30'000};
  // One frame handed to the socket, waiting for other writers included; a
  // write that cannot finish in time closes the connection.
  std::chrono::milliseconds write_timeout{10'000};
  // Told, on the reader thread, about each message that was dropped because
  // it did not decode. Must not block.
  std::function<void(const std::string&)> diagnostic;
};

namespace detail {
class Session;
}

class Client {
 public:
  // Connects to "host:port" ("127.0.0.1:4002", "localhost:4002",
  // "[::1]:4002") with the given client id, negotiates the protocol version
  // and waits until the gateway has sent nextValidId and managedAccounts.
  // A refused connection's text contains the system's "Connection refused";
  // a connection closed or reset during the handshake, "connection reset".
  static Result<std::shared_ptr<Client>> connect(std::string_view address, int client_id,
                                                 const ClientOptions& options = {});

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  int server_version() const;
  const std::string& connection_time() const;
  int client_id() const;
  // False once the connection has closed (the gateway closed it, a read or
  // write failed, or the client was closed). Every subscription has ended
  // then, with connection_closed() true.
  bool is_connected() const;

  // Order ids and request ids come from one counter, seeded (and raised) by
  // the gateway's nextValidId, so an error's id is never ambiguous.
  int next_order_id();
  // Ids handed out from now on are at least `floor`, whatever nextValidId
  // says: ids this program used before a gateway restarted stay used.
  void reserve_ids_below(int floor);
  int next_request_id();

  // reqManagedAccts: the gateway's next managedAccounts list, in its order.
  Result<std::vector<std::string>> managed_accounts();

  // reqAccountSummary for `group` ("All") and the comma-separated tags: rows,
  // then an end marker; changed values keep coming until cancelled.
  Result<AccountSummarySubscription> account_summary(int request_id, std::string_view group,
                                                     std::string_view tags);

  // reqPositions: every position of the login, then an end marker; updates
  // until cancelled. The answers carry no request id, so requests go out
  // one at a time: a caller that comes while an answer is under way gets
  // the next one, asked for when this one has ended.
  Result<PositionsSubscription> positions();

  // reqAllOpenOrders: openOrder and orderStatus reports in the gateway's
  // order, then the end marker, after which the subscription ends. One
  // request at a time, as for positions.
  Result<OpenOrdersSubscription> all_open_orders();

  // reqPnL for the account (server version 127 and up). Updates until the
  // connection ends or the gateway refuses the request.
  Result<PnlSubscription> pnl(std::string_view account);

  // reqPnLSingle for one position of the account, by its contract id
  // (server version 127 and up): updates of its P&L until cancelled. The
  // gateway answers nothing for a contract the account holds no position in.
  Result<PnlSingleSubscription> pnl_single(std::string_view account, int con_id);

  // reqExecutions: the executions the gateway keeps that pass the filter
  // (execDetails), each execution's commission report that comes before the
  // end marker, then the end marker (execDetailsEnd), after which the
  // subscription ends. These executions and their commission reports do not
  // reach order_updates(). Fails after answer_timeout without the end.
  Result<ExecutionsSubscription> executions(int request_id, const ExecutionFilter& filter);

  // The connection's openOrder, orderStatus, execution, commission and
  // error/notice messages from now on. No request is sent.
  Result<OrderUpdatesSubscription> order_updates();

  // placeOrder for a SMART/USD stock, transmitted at once unless the order
  // says otherwise (a bracket's first orders). Placing the id of an order
  // that is still open modifies that order. Returns when the request has
  // been handed to the socket; the answers arrive as order updates.
  Result<void> place_order(int order_id, const StockOrder& order);

  // cancelOrder. The answers for that order: its orderStatus reports and the
  // error messages carrying its id. The subscription ends after a Cancelled
  // or ApiCancelled status, after an error that refuses the cancel (any code
  // but 202 and warnings), or with a failure after ClientOptions::cancel_timeout.
  Result<CancelSubscription> cancel_order(int order_id);

  // reqMatchingSymbols (server version 108 and up): the one answer's
  // entries, or an empty optional when the connection closed first.
  Result<std::optional<std::vector<ContractDescription>>> matching_symbols(
      int request_id, std::string_view pattern);

  // reqContractDetails for the SMART/USD stock: every entry up to the end
  // marker.
  Result<std::vector<ContractDetails>> contract_details(std::string_view symbol);

  // reqMarketDataType: the kind of data that later market data requests get
  // (requests already answered keep theirs). The gateway sends no answer.
  Result<void> set_market_data_type(MarketDataType type);

  // reqMktData for the SMART/USD stock with its default ticks (bid, ask,
  // last, sizes, close, last trade time, ...). Streaming: ticks until the
  // subscription is cancelled, which sends cancelMktData. Snapshot: one burst
  // up to TickSnapshotEnd, then the end; it fails after answer_timeout.
  // A refusal (354 not subscribed, 200 unknown symbol, 10168, 10197, ...)
  // ends the subscription with a failure carrying the gateway's code;
  // advisories (10167 delayed data follows, 10090, 10089) and warnings are
  // items. Each request needs a fresh id, also when asking again.
  Result<MarketDataSubscription> market_data(int request_id, std::string_view symbol,
                                             MarketDataMode mode);

  // The connection-wide notices: error messages with id -1, such as the data
  // farm reports (2104, 2106, 2158, 2103, ...) and connectivity between the
  // gateway and the broker (1100 lost, 1101 restored with data lost, 1102
  // restored, 1300). First those that came since connect (the latest 64),
  // then each new one, until the connection closes. No request is sent.
  Result<NoticesSubscription> notices();

 private:
  explicit Client(std::shared_ptr<detail::Session> session);

  std::shared_ptr<detail::Session> session_;
};

}  // namespace tws
