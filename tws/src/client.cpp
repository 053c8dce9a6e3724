#include "tws/client.hpp"

#include <fmt/format.h>

#include "encode.hpp"
#include "session.hpp"

namespace tws {

namespace {

using detail::Ticket;

Result<void> check_request_id(int request_id) {
  // Error messages use -1 (and 0 for some orders) for things that are not
  // requests; such an id would make a notice fail the request.
  if (request_id <= 0) return Failure{fmt::format("request id {} is not positive", request_id)};
  return {};
}

}  // namespace

Result<std::shared_ptr<Client>> Client::connect(std::string_view address, int client_id,
                                                const ClientOptions& options) {
  auto session = detail::Session::open(address, client_id, options);
  if (!session) return std::move(session).failure();
  return std::shared_ptr<Client>(new Client(std::move(*session)));
}

Client::Client(std::shared_ptr<detail::Session> session) : session_(std::move(session)) {}

Client::~Client() { session_->stop(); }

int Client::server_version() const { return session_->server_version(); }
const std::string& Client::connection_time() const { return session_->connection_time(); }
int Client::client_id() const { return session_->client_id(); }
bool Client::is_connected() const { return session_->is_connected(); }
int Client::next_order_id() { return session_->router().next_id(); }
void Client::reserve_ids_below(int floor) { session_->router().raise_next_id(floor); }
int Client::next_request_id() { return session_->router().next_id(); }

Result<std::vector<std::string>> Client::managed_accounts() {
  auto stream = session_->router().add_managed_accounts();
  if (!stream) return std::move(stream).failure();
  const Ticket ticket(session_, Ticket::Kind::ManagedAccounts, 0, stream->get());
  if (auto sent = session_->writer().send(wire::encode_req_managed_accounts()); !sent)
    return std::move(sent).failure();
  auto answer = (*stream)->next();
  if (!answer) return std::move(answer).failure();
  if (!*answer)
    return Failure{"the connection to TWS/Gateway closed before the managed accounts arrived"};
  return std::move((*answer)->accounts);
}

Result<AccountSummarySubscription> Client::account_summary(int request_id, std::string_view group,
                                                           std::string_view tags) {
  if (auto ok = check_request_id(request_id); !ok) return std::move(ok).failure();
  auto frame = wire::encode_req_account_summary(request_id, group, tags);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_account_summary(request_id);
  if (!stream) return std::move(stream).failure();
  AccountSummarySubscription subscription(
      *stream, Ticket(session_, Ticket::Kind::AccountSummary, request_id, stream->get()));
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  return subscription;
}

Result<PositionsSubscription> Client::positions() {
  auto stream = session_->router().add_positions();
  if (!stream) return std::move(stream).failure();
  return PositionsSubscription(*stream,
                               Ticket(session_, Ticket::Kind::Positions, 0, stream->get()));
}

Result<OpenOrdersSubscription> Client::all_open_orders() {
  auto added = session_->router().add_open_orders();
  if (!added) return std::move(added).failure();
  auto& [stream, send_request] = *added;
  OpenOrdersSubscription subscription(stream,
                                      Ticket(session_, Ticket::Kind::OpenOrders, 0, stream.get()));
  if (send_request) {
    if (auto sent = session_->writer().send(wire::encode_req_all_open_orders()); !sent)
      return std::move(sent).failure();
  }
  return subscription;
}

Result<PnlSubscription> Client::pnl(std::string_view account) {
  const int request_id = next_request_id();
  auto frame = wire::encode_req_pnl(server_version(), request_id, account);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_pnl(request_id);
  if (!stream) return std::move(stream).failure();
  PnlSubscription subscription(*stream,
                               Ticket(session_, Ticket::Kind::Pnl, request_id, stream->get()));
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  return subscription;
}

Result<PnlSingleSubscription> Client::pnl_single(std::string_view account, int con_id) {
  const int request_id = next_request_id();
  auto frame = wire::encode_req_pnl_single(server_version(), request_id, account, con_id);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_pnl_single(request_id);
  if (!stream) return std::move(stream).failure();
  PnlSingleSubscription subscription(
      *stream, Ticket(session_, Ticket::Kind::PnlSingle, request_id, stream->get()));
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  return subscription;
}

Result<ExecutionsSubscription> Client::executions(int request_id, const ExecutionFilter& filter) {
  if (auto ok = check_request_id(request_id); !ok) return std::move(ok).failure();
  auto frame = wire::encode_req_executions(request_id, filter);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_executions(request_id);
  if (!stream) return std::move(stream).failure();
  ExecutionsSubscription subscription(
      *stream, Ticket(session_, Ticket::Kind::Executions, request_id, stream->get()));
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  return subscription;
}

Result<OrderUpdatesSubscription> Client::order_updates() {
  auto stream = session_->router().add_order_updates();
  if (!stream) return std::move(stream).failure();
  return OrderUpdatesSubscription(*stream,
                                  Ticket(session_, Ticket::Kind::OrderUpdates, 0, stream->get()));
}

Result<void> Client::place_order(int order_id, const StockOrder& order) {
  auto frame = wire::encode_place_order(server_version(), order_id, order);
  if (!frame) return std::move(frame).failure();
  return session_->writer().send(*frame);
}

Result<CancelSubscription> Client::cancel_order(int order_id) {
  auto stream = session_->router().add_cancel(order_id);
  if (!stream) return std::move(stream).failure();
  CancelSubscription subscription(*stream,
                                  Ticket(session_, Ticket::Kind::Cancel, order_id, stream->get()));
  if (auto sent = session_->writer().send(wire::encode_cancel_order(server_version(), order_id));
      !sent)
    return std::move(sent).failure();
  return subscription;
}

Result<std::optional<std::vector<ContractDescription>>> Client::matching_symbols(
    int request_id, std::string_view pattern) {
  if (auto ok = check_request_id(request_id); !ok) return std::move(ok).failure();
  auto frame = wire::encode_req_matching_symbols(server_version(), request_id, pattern);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_symbol_samples(request_id);
  if (!stream) return std::move(stream).failure();
  const Ticket ticket(session_, Ticket::Kind::Answer, request_id, stream->get());
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  auto answer = (*stream)->next();
  if (!answer) return std::move(answer).failure();
  if (!*answer) return std::optional<std::vector<ContractDescription>>();
  return std::optional(std::move((*answer)->descriptions));
}

Result<std::vector<ContractDetails>> Client::contract_details(std::string_view symbol) {
  const int request_id = next_request_id();
  auto frame = wire::encode_req_contract_details(server_version(), request_id, symbol);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_contract_details(request_id);
  if (!stream) return std::move(stream).failure();
  const Ticket ticket(session_, Ticket::Kind::Answer, request_id, stream->get());
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  std::vector<ContractDetails> details;
  for (;;) {
    auto item = (*stream)->next();
    if (!item) return std::move(item).failure();
    if (!*item)
      return Failure{
          "the connection to TWS/Gateway closed before the contract details were complete"};
    if (auto* entry = std::get_if<ContractDetails>(&**item)) {
      details.push_back(std::move(*entry));
    } else {
      return details;
    }
  }
}

Result<void> Client::set_market_data_type(MarketDataType type) {
  const auto value = static_cast<int>(type);
  if (value < static_cast<int>(MarketDataType::Live) ||
      value > static_cast<int>(MarketDataType::DelayedFrozen))
    return Failure{fmt::format("market data type {} does not exist (1 to 4)", value)};
  return session_->writer().send(wire::encode_req_market_data_type(value));
}

Result<MarketDataSubscription> Client::market_data(int request_id, std::string_view symbol,
                                                   MarketDataMode mode) {
  if (auto ok = check_request_id(request_id); !ok) return std::move(ok).failure();
  auto frame = wire::encode_req_mkt_data(server_version(), request_id, symbol,
                                         mode == MarketDataMode::Snapshot);
  if (!frame) return std::move(frame).failure();
  auto stream = session_->router().add_market_data(request_id, mode);
  if (!stream) return std::move(stream).failure();
  MarketDataSubscription subscription(
      *stream, Ticket(session_, Ticket::Kind::MarketData, request_id, stream->get()));
  if (auto sent = session_->writer().send(*frame); !sent) return std::move(sent).failure();
  return subscription;
}

Result<NoticesSubscription> Client::notices() {
  auto stream = session_->router().add_notices();
  if (!stream) return std::move(stream).failure();
  return NoticesSubscription(*stream, Ticket(session_, Ticket::Kind::Notices, 0, stream->get()));
}

}  // namespace tws
