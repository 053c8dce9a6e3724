// One client connection: the handshake, framing in both directions, the
// scenario's failure modes, and the timers of its subscriptions. Requests are
// answered by handle_request (request_handlers.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gateway.hpp"
#include "request_decoder.hpp"
#include "wire.hpp"

namespace vexmoor::tws_sim {

// A streaming reqMktData, ticking until cancelMktData.
struct MarketSubscription {
  const MarketQuote* quote = nullptr;
  bool delayed = false;
};

// What a connection has asked for since startApi.
struct SessionState {
  bool started = false;  // startApi accepted
  std::int64_t client_id = 0;
  std::set<std::int64_t> account_summaries;  // active reqAccountSummary ids
  bool positions_subscribed = false;
  int market_data_type = 1;  // reqMarketDataType: 1 live, 2 frozen, 3 delayed, 4 delayed frozen
  std::map<std::int64_t, MarketSubscription> market_subscriptions;
  bool connectivity_lost = false;  // between notices 1100 and 1101/1102: no ticks
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, Gateway& gateway, std::uint64_t number);

  // Applies the accept-time failure mode, then starts reading.
  void start();
  // Closes at once; pending output is dropped and timers stop.
  void close();
  // Closes once everything queued so far has been written.
  void close_after_sending();

  void send(const Fields& fields);

  Gateway& gateway() { return gateway_; }
  const Scenario& scenario() const { return gateway_.scenario; }
  int server_version() const { return server_version_; }
  std::uint64_t number() const { return number_; }
  bool closed() const { return closed_; }
  // The scenario's failure mode, when it applies to this connection.
  bool failing_with(FailureMode::Mode mode) const;

  SessionState session;

  // A pnl message for `req_id` now and then every scenario interval.
  void start_pnl(std::int64_t req_id, const PnlSeries& series);
  void stop_pnl(std::int64_t req_id);
  // Schedules the scenario's unprompted order reports and connectivity notices.
  void schedule_pushed_orders();
  void schedule_connectivity_notices();
  // One round of steady ticks to every streaming market-data request.
  void send_steady_ticks();

  boost::asio::any_io_executor executor() { return socket_.get_executor(); }

 private:
  enum class Stage { Handshake, Frames };

  struct PnlStream {
    explicit PnlStream(const boost::asio::any_io_executor& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    const PnlSeries* series = nullptr;
    std::size_t next_tick = 0;
    std::uint64_t generation = 0;  // tells a replaced stream's late tick apart
  };

  void read_more();
  void process_input();
  // Returns true once the handshake is complete.
  bool process_handshake();
  void answer_handshake(const std::string& version_text);
  void process_frame(const std::string& payload);
  void reject_stream(const std::string& error);
  void write_next();
  void send_pnl_tick(std::int64_t req_id);
  void push_order(const PushedOrder& pushed);
  void connectivity_notice(const ConnectivityNotice& notice);

  boost::asio::ip::tcp::socket socket_;
  Gateway& gateway_;
  std::uint64_t number_;
  Stage stage_ = Stage::Handshake;
  int server_version_ = 0;
  InputBuffer input_;
  std::vector<char> read_buffer_;
  std::deque<std::string> output_;
  std::size_t output_offset_ = 0;  // bytes of output_.front() already written
  std::size_t queued_bytes_ = 0;   // bytes in output_ not yet written
  bool writing_ = false;
  bool close_when_sent_ = false;
  bool closed_ = false;
  std::map<std::int64_t, std::unique_ptr<PnlStream>> pnl_streams_;
  std::uint64_t pnl_generation_ = 0;
  std::vector<std::unique_ptr<boost::asio::steady_timer>> push_timers_;
};

// Answers one decoded request of a started connection (request_handlers.cpp).
void handle_request(Connection& connection, const DecodedRequest& request);

// Runs `action` on the gateway's I/O thread after `delay`; the pending timer
// lives in its own handler, so it ends with the I/O context.
void run_after(const boost::asio::any_io_executor& executor, std::chrono::milliseconds delay,
               std::function<void()> action);

}  // namespace vexmoor::tws_sim
