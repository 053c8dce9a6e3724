// Keeping one broker session alive for a front end that shows it live: connect,
// start the stream, notice when it ends or goes stale, and connect again with
// growing back-off, until stopped or refused.
//
//   SessionSupervisor supervisor(config, connect_to_broker);
//   supervisor.subscribe_quotes({"EUR/USD"});
//   supervisor.start();
//   for (;;) {
//     auto item = supervisor.items().recv_until(deadline);
//     ...  // FreshState: replace the AppState; BrokerEvent: apply it;
//          // ConnectionState: show it; SessionEnded: show the error, stop.
//   }
//
// Items arrive in this order for every connect: ConnectionState Connecting,
// then Connected (first time) or Reconnected, then FreshState, then the
// stream's events; when the stream ends, Disconnected, then Reconnecting
// before each wait, and the next Connecting. After SessionEnded, or once
// stopped, the item channel reports Disconnected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "vexmoor/broker.hpp"
#include "vexmoor/channel.hpp"
#include "vexmoor/config.hpp"
#include "vexmoor/error.hpp"
#include "vexmoor/events.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor {

// Back-off before connecting again: the first wait, doubled after every
// failed attempt up to the longest. It starts again from the first wait once
// a session has stayed up for the longest wait, so that a connection that
// drops at once does not hammer the broker every second.
inline constexpr std::chrono::milliseconds kReconnectFirstDelay{1000};
inline constexpr std::chrono::milliseconds kReconnectMaxDelay{30000};
// A stream that yields nothing but heartbeats for this many read time-outs
// in a row, or nothing at all for as long, is taken for dead: a connection
// that vanished without a close (a NAT dropping it, a sleeping laptop) never
// reports an end of its own.
inline constexpr int kStaleReadTimeouts = 3;
// The DXtrade reader thread's read time-out: it sends a heartbeat on each.
inline constexpr std::chrono::milliseconds kDxTradeReadTimeout{5000};
// The IBKR stream polls positions this often, so it is never quiet longer.
inline constexpr std::chrono::milliseconds kIbkrPollInterval{10000};
// How many connects in a row that TWS refused with error 326 (client id in
// use) end the session. The IBKR connect itself moves on to the next client
// ids while TWS answers so, and fails with 326 only when every id it tried
// is taken: trying again here would only multiply those tries.
inline constexpr int kClientIdInUseTries = 1;

struct SupervisorSettings {
  std::chrono::milliseconds first_delay = kReconnectFirstDelay;
  std::chrono::milliseconds max_delay = kReconnectMaxDelay;
  int stale_heartbeats = kStaleReadTimeouts;
  // How long a stream may stay silent (not even a heartbeat); zero picks
  // kStaleReadTimeouts times the broker's quiet interval (its
  // capabilities: kDxTradeReadTimeout, kIbkrPollInterval).
  std::chrono::milliseconds silence_limit{0};
  int client_id_in_use_tries = kClientIdInUseTries;
  // When the very first connect fails for a reason that is not a refusal:
  // false ends the session with that error (the user most likely mistyped
  // an address), true retries as after a drop.
  bool retry_first_connect = false;
};

// A change of the connection as a front end shows it.
struct ConnectionState {
  enum class Kind {
    Connecting,    // an attempt begins
    Connected,     // the first session is up, its stream started
    Disconnected,  // the stream ended or went stale; `reason` says which
    Reconnecting,  // waiting `delay` before attempt `attempt`; `reason`: why the last one failed
    Reconnected,   // a later session is up
    // The broker's own connectivity, from its notices (TWS 1100, 1102, 1101);
    // `code` and `reason` carry the broker's code and text.
    BrokerConnectionLost,
    BrokerConnectionRestored,
    BrokerConnectionRestoredDataLost,
  };
  Kind kind = Kind::Connecting;
  int attempt = 0;  // Connecting, Reconnecting: 1 for the first connect
  std::chrono::milliseconds delay{0};
  std::string reason;
  int code = 0;

  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

// The state a (re)connect built: the consumer replaces its AppState with it.
struct FreshState {
  explicit FreshState(AppState fresh, BrokerCapabilities broker = {})
      : state(std::move(fresh)), capabilities(std::move(broker)) {}

  AppState state;
  // What this session's broker can do.
  BrokerCapabilities capabilities;
};

// The end of the session: a refusal (wrong login, the live-account guard, a
// configuration error, a client id in use after every try) or the first
// connect failing. Nothing follows.
struct SessionEnded {
  Error error;
};

using SupervisorItem = std::variant<FreshState, BrokerEvent, ConnectionState, SessionEnded>;

// How quotes wait on the item channel (its replacement policy, channel.hpp):
// a quote that finds one of its symbol still waiting takes that one's place
// and the fields it lacks (absent fields carry no news, as in
// AppState::apply), so at most one quote per symbol waits and it is the
// newest. Every other event is kept, in order. A quote is therefore never
// taken after an event sent after it, but it may be taken before events sent
// before it (those after the quote it replaced): it is the price as it is
// now, and nothing in the state derives from the order of prices and other
// events. The supervisor's own items (connection changes, a fresh state, the
// end) end replacing: a quote of the next session must not land before the
// FreshState that replaces the state, nor a reconnect's quote before the
// Disconnected that precedes it.
struct NewestQuoteWaits {
  static const std::string* replacement_key(const SupervisorItem& item);
  static bool ends_replacement(const SupervisorItem& item);
  static void absorb(SupervisorItem& newer, SupervisorItem&& older);
};

using SupervisorItems = Receiver<SupervisorItem, NewestQuoteWaits>;

// Whether an error of connect ends the session instead of being retried,
// decided by its kind and code: a refused login (by the platform's answer
// or its status), the live-account guard and a configuration that cannot
// work end it; a peer that is down, slow or dropped the line is tried
// again. `client_id_in_use_count` is how many connects in a row TWS refused
// with error 326, this one included: `client_id_in_use_tries` of them end it
// (by default the first, the connect having tried the next ids already).
bool is_refusal(const Error& error, int client_id_in_use_count,
                int client_id_in_use_tries = kClientIdInUseTries);

// TWS's code for a client id still in use.
inline constexpr int kClientIdInUseCode = 326;

// Whether a connect error is TWS's error 326 (client id in use).
bool is_client_id_in_use(const Error& error);

class SessionSupervisor {
 public:
  using Connect = std::function<Result<BrokerSession>(const Config&)>;

  SessionSupervisor(Config config, Connect connect, SupervisorSettings settings = {});
  SessionSupervisor(const SessionSupervisor&) = delete;
  SessionSupervisor& operator=(const SessionSupervisor&) = delete;
  ~SessionSupervisor();  // stop()

  // Starts the supervising thread; call once.
  void start();

  // Where the items arrive; read from one thread only.
  SupervisorItems& items() { return items_; }

  // The handle of the session that is up, for orders and lookups; null while
  // connecting or disconnected.
  std::shared_ptr<BrokerHandle> handle() const;

  // Adds symbols to the watched quotes: sent to the session that is up (on
  // the calling thread), and again to every later session. Before start()
  // it only remembers them. The error is that of the handle's request.
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols);

  // Ends the session: asks the stream to stop, waits for its threads and for
  // the supervising thread. A connect in progress is waited for (each
  // adapter bounds its own). Idempotent; callable from any thread but the
  // one that reads items() must not be blocked on it forever.
  void stop();

 private:
  struct Stream;
  void run();
  bool wait_backoff(std::chrono::milliseconds delay);
  bool stopping() const;
  std::chrono::milliseconds silence_limit(const BrokerHandle& handle) const;
  // Follows one started stream until it ends; returns why it ended, or empty
  // when stopped.
  std::string follow_stream(Stream& stream);
  void end_stream(Stream& stream);
  // Makes `handle` the current one and copies the watched symbols, in one
  // step, so that a symbol added meanwhile is sent by one side or the other.
  std::vector<std::string> publish(std::shared_ptr<BrokerHandle> handle);

  SessionSupervisor(Config config, Connect connect, SupervisorSettings settings,
                    std::pair<Sender<SupervisorItem, NewestQuoteWaits>, SupervisorItems> channel);

  Config config_;
  Connect connect_;
  SupervisorSettings settings_;
  Sender<SupervisorItem, NewestQuoteWaits>
      out_;  // used by the supervising thread only, released when it ends
  SupervisorItems items_;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  bool stop_requested_ = false;
  std::shared_ptr<BrokerHandle> handle_;
  std::function<void()> stop_stream_;
  std::vector<std::string> quotes_;
};

}  // namespace vexmoor
