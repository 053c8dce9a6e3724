#include "dxtrade/stream.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "dxtrade/bot_protection.hpp"
#include "dxtrade/frames.hpp"
#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStreamUrlTemplate =
    "{}/client/connector?X-Atmosphere-tracking-id={}&X-Atmosphere-Framework=2.3.2-javascript"
    "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
    "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
    "&sessionState=dx-new&guest-mode=false";
// Redirects followed while opening the stream, as the platform's page does.
constexpr int kMaxRedirects = 3;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string host_of(const std::string& base_url) {
  std::string_view rest = base_url;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    rest = rest.substr(0, rest.find("://"));
  }
  return std::string(rest.substr(0, rest.find('/')));
}

enum class WindowEnd { AccountsSeen, TimeUp, StreamEnded, MessageTooLarge };

// Reads and applies frames until `deadline` (checked between reads only, so a
// read waiting when it passes may carry the window by up to one read time-out).
// In the first window an accounts message ends it; in the follow-up window a
// tracking id is taken only if none is known yet. The first account id an
// envelope carried goes to `first_account`. A message too large to read ends
// it with the client's description in `refusal`.
WindowEnd read_window(net::WsConnection& connection, HandshakeResult& result,
                      Clock::time_point deadline, bool follow_up, std::string& first_account,
                      std::string& refusal) {
  while (Clock::now() <= deadline) {
    net::WsRead read = connection.read();
    switch (read.status) {
      case net::WsReadStatus::TimedOut:
      case net::WsReadStatus::Binary:
      case net::WsReadStatus::Ping:
      case net::WsReadStatus::Pong:
        continue;
      case net::WsReadStatus::Closed:
      case net::WsReadStatus::Failed:
        return WindowEnd::StreamEnded;
      case net::WsReadStatus::TooLarge:
        refusal = std::move(read.data);
        return WindowEnd::MessageTooLarge;
      case net::WsReadStatus::Text:
        break;
    }
    AtmosphereFrame frame = parse_atmosphere_frame(std::move(read.data));
    if (frame.tracking_id && (!follow_up || result.tracking_id.empty())) {
      result.tracking_id = std::move(*frame.tracking_id);
    }
    bool accounts = false;
    for (DxTradeMessage& message : frame.messages) {
      accounts = accounts || message.is_accounts();
      if (first_account.empty()) first_account = message.envelope_account;
      apply_message(result.state, std::move(message));
    }
    if (accounts && !follow_up) return WindowEnd::AccountsSeen;
  }
  return WindowEnd::TimeUp;
}

// Some platforms send no ACCOUNTS message: the account their envelopes name
// becomes the current one, as the one in the list when a list came, so that
// the positions and orders held back for it are applied.
void adopt_envelope_account(AppState& state, const std::string& account_id) {
  event::Accounts accounts{state.accounts, std::nullopt};
  const auto listed =
      std::find_if(accounts.accounts.begin(), accounts.accounts.end(),
                   [&](const Account& account) { return account.id == account_id; });
  if (listed != accounts.accounts.end()) {
    accounts.current = *listed;
  } else {
    Account named;
    named.id = account_id;
    accounts.accounts.push_back(named);
    accounts.current = std::move(named);
  }
  state.apply(std::move(accounts));
}

// The events of one frame, in order, added to `batch`.
void add_frame_events(std::string&& text, std::vector<BrokerEvent>& batch) {
  AtmosphereFrame frame = parse_atmosphere_frame(std::move(text));
  const auto add = [&batch](BrokerEvent&& event) {
    batch.push_back(std::move(event));
    return true;
  };
  for (DxTradeMessage& message : frame.messages)
    static_cast<void>(std::move(message).for_each_event(add));
}

// Events of the frames read while more had already arrived are sent
// together: within one sending, the channel keeps only the newest quote of
// each symbol, so a backlog (a connect busy with its snapshot, a stalled
// consumer) is caught up without showing every stale price. At most this
// many wait for their sending.
constexpr std::size_t kMaxBatchEvents = 1024;
constexpr std::chrono::milliseconds kBatchWait{5};

// What the stream's stop function reaches: the flag the reader checks and
// the connection's socket, shut down so that a waiting read ends at once.
struct StopRequest {
  std::atomic<bool> requested{false};
  net::WsInterrupter interrupter;

  void operator()() {
    requested = true;
    interrupter.interrupt();
  }
};

// NOLINTBEGIN(performance-unnecessary-value-param): the thread owns its arguments; its end closes the channel
void read_stream(std::unique_ptr<net::WsConnection> connection, BrokerEventSender events,
                 std::chrono::milliseconds close_timeout, std::shared_ptr<StopRequest> stop) {
  // NOLINTEND(performance-unnecessary-value-param)
  bool close_sent = false;
  std::vector<BrokerEvent> batch;
  const std::chrono::milliseconds silence_timeout = connection->read_timeout();
  try {
    for (bool running = true; running;) {
      // Events waiting for their sending wait only briefly for the rest of
      // what has arrived.
      connection->set_read_timeout(batch.empty() ? silence_timeout : kBatchWait);
      net::WsRead read = connection->read();
      if (read.status != net::WsReadStatus::Text && !batch.empty()) {
        if (!events.send_all(batch)) break;
        if (read.status == net::WsReadStatus::TimedOut) continue;  // the short wait, not a silence
      }
      switch (read.status) {
        case net::WsReadStatus::Text:
          if (stop->requested) {
            running = false;
            break;
          }
          add_frame_events(std::move(read.data), batch);
          if (batch.size() < kMaxBatchEvents && connection->more_arrived()) break;
          running = events.send_all(batch);
          break;
        case net::WsReadStatus::TimedOut:
          running = !stop->requested && events.send(event::Heartbeat{});
          break;
        case net::WsReadStatus::Binary:
        case net::WsReadStatus::Ping:
        case net::WsReadStatus::Pong:
          break;
        case net::WsReadStatus::Closed:
        case net::WsReadStatus::Failed:
          running = false;
          break;
        case net::WsReadStatus::TooLarge: {
          // Said before the end, so that the consumer learns why the stream
          // ends: otherwise the message would be missing without a trace.
          event::Notice notice;
          notice.text = Error::websocket(std::move(read.data)).display();
          static_cast<void>(events.send(std::move(notice)));
          close_sent = true;  // the client closed with 1009 already
          running = false;
          break;
        }
      }
    }
  } catch (const std::exception&) {
    // Out of memory for a frame: the stream ends like any other failure.
  }
  // A stopped stream's socket is shut down already: no close frame can go.
  if (!stop->requested && !close_sent) static_cast<void>(connection->close(close_timeout));
}

}  // namespace

StreamRequest stream_request(const std::string& base_url) {
  const std::string rewritten =
      replace_all(replace_all(base_url, "https://", "wss://"), "http://", "ws://");
  return {fmt::format(kStreamUrlTemplate, rewritten, "0"), host_of(base_url), base_url};
}

Result<std::unique_ptr<net::WsConnection>> open_stream(const std::string& base_url,
                                                       const std::string& cookie_header,
                                                       const StreamTimings& timings,
                                                       std::size_t max_message_bytes) {
  const StreamRequest request = stream_request(base_url);
  net::WsDeclined declined;
  net::WsConnectOptions options{kMaxRedirects, timings.handshake_read_timeout, &declined,
                                max_message_bytes};
  // A large frame's buffer is made at its size at once: most frames hold one
  // message, whose length its prefix gives.
  options.message_size_hint = frame_size_from_head;
  auto connection = net::WsConnection::connect(
      {request.url, request.host, {{"Cookie", cookie_header}, {"Origin", request.origin}}},
      options);
  if (!connection) {
    HeaderPairs headers;
    for (const net::WsHeader& header : declined.headers)
      headers.emplace_back(header.name, header.value);
    if (auto challenge =
            bot_protection_refusal(declined.status, headers, declined.body, "the stream")) {
      return std::move(*challenge);
    }
    return std::move(connection).error();
  }
  return connection;
}

Result<HandshakeResult> handshake(const std::string& base_url, const std::string& cookie_header,
                                  const StreamTimings& timings, std::size_t max_message_bytes) {
  auto connection = open_stream(base_url, cookie_header, timings, max_message_bytes);
  if (!connection) return std::move(connection).error();

  HandshakeResult result{AppState{}, std::string(), std::move(*connection)};
  result.connection->set_read_timeout(timings.handshake_read_timeout);
  std::string first_account;
  std::string refusal;
  WindowEnd end = read_window(*result.connection, result, Clock::now() + timings.initial_window,
                              false, first_account, refusal);
  if (end == WindowEnd::AccountsSeen) {
    end = read_window(*result.connection, result, Clock::now() + timings.follow_up_window, true,
                      first_account, refusal);
  }
  if (!result.state.current_account && !first_account.empty()) {
    adopt_envelope_account(result.state, first_account);
    result.account_from_envelope = true;
  }
  // A message left unread would leave the state without what it carried (an
  // order list, the instruments) while looking complete.
  if (end == WindowEnd::MessageTooLarge) return Error::websocket(std::move(refusal));
  result.state.connected = true;
  result.state.status = "Connected";
  return result;
}

void apply_message(AppState& state, DxTradeMessage message) {
  std::move(message).for_each_event([&state](BrokerEvent&& event) {
    state.apply(std::move(event));
    return true;
  });
}

DxTradeStreamer::DxTradeStreamer(std::unique_ptr<net::WsConnection> connection,
                                 StreamTimings timings)
    : connection_(std::move(connection)), timings_(timings) {}

DxTradeStreamer::~DxTradeStreamer() = default;

Result<StreamStart> DxTradeStreamer::start() && {
  if (!connection_) return Error::websocket("The stream has no connection");
  connection_->set_read_timeout(timings_.reader_read_timeout);
  auto [sender, receiver] = make_event_channel();
  auto stop = std::make_shared<StopRequest>();
  stop->interrupter = connection_->interrupter();
  try {
    std::thread producer(read_stream, std::move(connection_), std::move(sender),
                         timings_.close_timeout, stop);
    return StreamStart{std::move(receiver), std::move(producer), [stop] { (*stop)(); }};
  } catch (const std::system_error& error) {
    return Error::websocket("Failed to start the stream reader: " + error.code().message());
  }
}

}  // namespace vexmoor::dxtrade
