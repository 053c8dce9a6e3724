#include "vexmoor/supervisor.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vexmoor {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait on the stream looks at the stop request, for streams that
// offer no stop of their own.
constexpr std::chrono::milliseconds kStopCheckPeriod{200};

std::optional<ConnectionState::Kind> connectivity_change(const BrokerEvent& event) {
  const auto* notice = std::get_if<event::Notice>(&event);
  if (notice == nullptr) return std::nullopt;
  switch (notice->kind) {
    case event::Notice::Kind::ConnectionLost:
      return ConnectionState::Kind::BrokerConnectionLost;
    case event::Notice::Kind::ConnectionRestored:
      return ConnectionState::Kind::BrokerConnectionRestored;
    case event::Notice::Kind::ConnectionRestoredDataLost:
      return ConnectionState::Kind::BrokerConnectionRestoredDataLost;
    case event::Notice::Kind::Order:
    case event::Notice::Kind::Info:
      break;
  }
  return std::nullopt;
}

ConnectionState state_of(ConnectionState::Kind kind) {
  ConnectionState state;
  state.kind = kind;
  return state;
}

}  // namespace

bool is_client_id_in_use(const Error& error) { return error.broker_code() == kClientIdInUseCode; }

bool is_refusal(const Error& error, int client_id_in_use_count, int client_id_in_use_tries) {
  switch (error.kind()) {
    case Error::Kind::Login:
    case Error::Kind::LiveAccountGuard:
      return true;
    default:
      break;
  }
  if (is_client_id_in_use(error)) return client_id_in_use_count >= client_id_in_use_tries;
  switch (error.code()) {
    // Asking again would only send the password again to be refused.
    case ErrorCode::Unauthenticated:
      return true;
    // A configuration that cannot work (a store without the login, a base
    // URL that does not parse) does not mend itself.
    case ErrorCode::Unspecified:
    case ErrorCode::InvalidRequest:
    case ErrorCode::Unsupported:
    case ErrorCode::NotFound:
    case ErrorCode::RiskRule:
      return error.kind() == Error::Kind::Config;
    // A peer that is down, restarting, slow, or dropped the line, or that
    // refused something other than the login: it may be up again later.
    case ErrorCode::Unavailable:
    case ErrorCode::TimedOut:
    case ErrorCode::ConnectionLost:
    case ErrorCode::Refused:
    case ErrorCode::RateLimited:
    case ErrorCode::ServerError:
      return false;
  }
  return false;
}

// One started stream and the session it belongs to.
struct SessionSupervisor::Stream {
  BrokerSession session;
  OwnedStream start;
};

SessionSupervisor::SessionSupervisor(Config config, Connect connect, SupervisorSettings settings)
    : SessionSupervisor(std::move(config), std::move(connect), settings,
                        make_channel<SupervisorItem, NewestQuoteWaits>()) {}

SessionSupervisor::SessionSupervisor(
    Config config, Connect connect, SupervisorSettings settings,
    std::pair<Sender<SupervisorItem, NewestQuoteWaits>, SupervisorItems> channel)
    : config_(std::move(config)),
      connect_(std::move(connect)),
      settings_(settings),
      out_(std::move(channel.first)),
      items_(std::move(channel.second)) {}

SessionSupervisor::~SessionSupervisor() { stop(); }

void SessionSupervisor::start() {
  thread_ = std::thread([this] {
    run();
    // The consumer sees the channel disconnected after the last item.
    Sender<SupervisorItem, NewestQuoteWaits> released = std::move(out_);
  });
}

std::shared_ptr<BrokerHandle> SessionSupervisor::handle() const {
  std::lock_guard lock(mutex_);
  return handle_;
}

Result<void> SessionSupervisor::subscribe_quotes(const std::vector<std::string>& symbols) {
  std::vector<std::string> added;
  std::shared_ptr<BrokerHandle> handle;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& symbol : symbols) {
      if (std::find(quotes_.begin(), quotes_.end(), symbol) != quotes_.end()) continue;
      if (std::find(added.begin(), added.end(), symbol) != added.end()) continue;
      quotes_.push_back(symbol);
      added.push_back(symbol);
    }
    handle = handle_;
  }
  if (added.empty() || !handle) return {};
  return handle->subscribe_quotes(added);
}

void SessionSupervisor::stop() {
  std::function<void()> stop_stream;
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    stop_stream = stop_stream_;
  }
  wake_.notify_all();
  if (stop_stream) stop_stream();
  if (thread_.joinable()) thread_.join();
}

bool SessionSupervisor::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_requested_;
}

bool SessionSupervisor::wait_backoff(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, delay, [this] { return stop_requested_; });
}

std::chrono::milliseconds SessionSupervisor::silence_limit(const BrokerHandle& handle) const {
  if (settings_.silence_limit.count() > 0) return settings_.silence_limit;
  return handle.capabilities().quiet_interval * kStaleReadTimeouts;
}

std::vector<std::string> SessionSupervisor::publish(std::shared_ptr<BrokerHandle> handle) {
  std::lock_guard lock(mutex_);
  handle_ = std::move(handle);
  return quotes_;
}

std::string SessionSupervisor::follow_stream(Stream& stream) {
  const auto limit = silence_limit(*stream.session.handle);
  auto last_event = Clock::now();
  int heartbeats_in_row = 0;
  // Whatever waits is taken and passed on at once: a busy stream then costs
  // two locks and one wake-up per batch instead of per event.
  std::vector<BrokerEvent> events;
  std::vector<SupervisorItem> items;
  for (;;) {
    if (stopping()) return {};
    const auto silent_until = last_event + limit;
    events.clear();
    switch (stream.start.events().recv_all_until(
        std::min(Clock::now() + kStopCheckPeriod, silent_until), events)) {
      case RecvStatus::Disconnected:
        return "the stream ended";
      case RecvStatus::Timeout:
      case RecvStatus::Empty:
        if (Clock::now() >= silent_until) {
          return fmt::format("nothing received for {} s",
                             std::chrono::duration<double>(limit).count());
        }
        continue;
      case RecvStatus::Ok:
        break;
    }
    last_event = Clock::now();
    std::string stale;
    for (BrokerEvent& event : events) {
      if (std::holds_alternative<event::Heartbeat>(event)) {
        if (++heartbeats_in_row >= settings_.stale_heartbeats) {
          stale = fmt::format("no data for {} read time-outs", heartbeats_in_row);
          break;
        }
      } else {
        heartbeats_in_row = 0;
      }
      const auto change = connectivity_change(event);
      std::optional<ConnectionState> state;
      if (change) {
        const auto& notice = std::get<event::Notice>(event);
        state = ConnectionState{*change, 0, std::chrono::milliseconds{0}, notice.text, notice.code};
      }
      items.emplace_back(std::move(event));
      if (state) items.emplace_back(std::move(*state));
    }
    if (!out_.send_all(items)) return {};
    if (!stale.empty()) return stale;
  }
}

void SessionSupervisor::end_stream(Stream& stream) {
  {
    std::lock_guard lock(mutex_);
    handle_.reset();
    stop_stream_ = nullptr;
  }
  stream.start.end_and_disconnect(*stream.session.handle);
}

void SessionSupervisor::run() {
  const auto send_state = [this](ConnectionState state) { return out_.send(std::move(state)); };
  bool ever_connected = false;
  int attempt = 0;
  int client_id_in_use = 0;
  auto delay = settings_.first_delay;

  const auto back_off = [&](std::string reason) {
    ConnectionState waiting = state_of(ConnectionState::Kind::Reconnecting);
    waiting.attempt = attempt + 1;
    waiting.delay = delay;
    waiting.reason = std::move(reason);
    if (!send_state(std::move(waiting))) return false;
    if (!wait_backoff(delay)) return false;
    delay = std::min(delay * 2, settings_.max_delay);
    return true;
  };

  while (!stopping()) {
    ++attempt;
    ConnectionState connecting = state_of(ConnectionState::Kind::Connecting);
    connecting.attempt = attempt;
    if (!send_state(std::move(connecting))) return;

    auto connected = connect_(config_);
    if (stopping()) {
      if (connected) connected->handle->disconnect();
      return;
    }
    if (!connected) {
      Error error = std::move(connected).error();
      client_id_in_use = is_client_id_in_use(error) ? client_id_in_use + 1 : 0;
      const bool retry_first = settings_.retry_first_connect || client_id_in_use > 0;
      if (is_refusal(error, client_id_in_use, settings_.client_id_in_use_tries) ||
          (!ever_connected && !retry_first)) {
        out_.send(SessionEnded{std::move(error)});
        return;
      }
      if (!back_off(error.display())) return;
      continue;
    }
    client_id_in_use = 0;

    BrokerSession session = std::move(connected).value();
    auto started = std::move(*session.streamer).start();
    session.streamer.reset();
    if (!started) {
      session.handle->disconnect();
      if (!ever_connected && !settings_.retry_first_connect) {
        out_.send(SessionEnded{std::move(started).error()});
        return;
      }
      if (!back_off("Failed to start the stream: " + started.error().display())) return;
      continue;
    }
    Stream stream{std::move(session), OwnedStream(std::move(started).value())};
    {
      std::lock_guard lock(mutex_);
      stop_stream_ = stream.start.stop_request();
    }

    // Subscribed before the session is announced, so that Reconnected means
    // the watched quotes flow again.
    const std::vector<std::string> quotes = publish(stream.session.handle);
    Result<void> subscribed;
    if (!quotes.empty()) subscribed = stream.session.handle->subscribe_quotes(quotes);
    // Announced first, so that a consumer that starts over on Reconnected
    // (a reader of JSON lines) finds the fresh state after it.
    bool sent = send_state(state_of(ever_connected ? ConnectionState::Kind::Reconnected
                                                   : ConnectionState::Kind::Connected));
    sent = sent && out_.send(FreshState{std::move(stream.session.state),
                                        stream.session.handle->capabilities()});
    ever_connected = true;
    if (sent && !subscribed) {
      event::Notice notice;
      notice.text = "Quote subscription failed: " + subscribed.error().display();
      sent = out_.send(BrokerEvent{std::move(notice)});
    }

    const auto up_since = Clock::now();
    const std::string reason = sent ? follow_stream(stream) : std::string();
    end_stream(stream);
    if (reason.empty() || stopping()) return;
    ConnectionState dropped = state_of(ConnectionState::Kind::Disconnected);
    dropped.reason = reason;
    if (!send_state(std::move(dropped))) return;
    if (Clock::now() - up_since >= settings_.max_delay) delay = settings_.first_delay;
    attempt = 0;
    if (!back_off({})) return;
  }
}

}  // namespace vexmoor
