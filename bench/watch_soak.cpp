// An hour of a live watch in a few seconds: a scripted stream of a million
// events (quotes of 50 symbols, now and then the account's orders,
// positions and money figures, and the broker's notices) goes through the session supervisor into
// the state and the watch screen's view (quotes still waiting when a newer one of their symbol
// comes are replaced by it, as the supervisor's channel does), and a frame of the screen is built
// as often as it would be drawn. The process's peak resident memory after a warm-up and at the end
// shows whether anything grows with time.
//
//   watch_soak [EVENTS]   (default 1000000)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "tui/watch_model.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultEvents = 1'000'000;
constexpr std::size_t kSymbols = 50;
// An hour's worth of stream time over the default count: 3.6 ms an event.
constexpr std::int64_t kStreamTenthsOfMsPerEvent = 36;
// The producer waits for the consumer after each batch, as a real stream
// never runs ahead of its reader by a million events. A batch ends with a
// heartbeat, which the consumer sees whatever quotes were replaced while
// they waited.
constexpr std::size_t kBatch = 1000;
// Events before the first measurement: maps and buffers at their size.
constexpr std::size_t kWarmUp = 20'000;
// A frame per this many events: 100 ms of stream time, tui.refresh_ms's default.
constexpr std::size_t kEventsPerFrame = 28;
// Growth of the peak beyond this counts as not flat.
constexpr double kFlatMiB = 2.0;

// VmHWM from /proc/self/status: the peak resident memory so far, in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0.0;
}

class QuietHandle final : public BrokerHandle {
 public:
  Result<OrderAck> place(const OrderRequest&) const override { return Error::config("unused"); }
  Result<OrderAck> cancel(const std::string&, const std::string&) const override {
    return Error::config("unused");
  }
  Result<OrderAck> close(const std::string&, const std::string&) const override {
    return Error::config("unused");
  }
  BrokerCapabilities capabilities() const override { return {}; }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) const override {
    return Error::config("not in a soak");
  }
  Result<Instrument> get_instrument_info(const std::string&) const override {
    return Error::config("not in a soak");
  }
  Result<void> switch_account(const std::string&) const override {
    return Error::config("not in a soak");
  }
  std::string broker_name() const override { return "dxtrade"; }
};

// Hands out batches: the consumer allows the next one when it has taken the last.
struct Pacer {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t allowed = kBatch;

  void wait_until_allowed(std::size_t sent) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return sent < allowed; });
  }
  void allow(std::size_t up_to) {
    {
      std::lock_guard lock(mutex);
      allowed = up_to;
    }
    cv.notify_all();
  }
};

BrokerEvent event_at(std::size_t index, std::mt19937_64& random) {
  static const std::string account = "1001";
  if (index % 10'000 == 5'000) {
    Order order;
    order.order_id = fmt::format("{}", 700000 + index % 20);
    order.instrument = "SYM7";
    order.status = "WORKING";
    return event::Orders{account, {order}};
  }
  if (index % 10'000 == 0) {
    Position position;
    position.symbol = "SYM3";
    position.quantity = static_cast<double>(index % 7 + 1);
    return event::Positions{account, {position}};
  }
  if (index % 1'000 == 700) {
    event::Notice notice;
    notice.code = 2104;
    notice.text = "Market data farm connection is OK:usfarm";
    return notice;
  }
  if (index % 1'000 == 500) {
    AccountMetrics metrics;
    metrics.equity = 100000.0 + static_cast<double>(index % 997);
    return event::AccountMetrics{metrics, account};
  }
  std::uniform_real_distribution<double> move(-0.0005, 0.0005);
  PriceQuote quote;
  quote.symbol = fmt::format("SYM{}", index % kSymbols);
  const double mid = 1.0 + static_cast<double>(index % kSymbols) / 10.0 + move(random);
  quote.bid = mid - 0.0001;
  quote.ask = mid + 0.0001;
  quote.time =
      1'714'564'800'000 + static_cast<std::int64_t>(index) * kStreamTenthsOfMsPerEvent / 10;
  return event::Quote{quote};
}

class SoakStreamer final : public BrokerStreamer {
 public:
  SoakStreamer(std::size_t events, Pacer& pacer) : events_(events), pacer_(pacer) {}

  Result<StreamStart> start() && override {
    auto [sender, receiver] = make_event_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread producer([events = events_, &pacer = pacer_, sender = std::move(sender), stop] {
      std::mt19937_64 random(1);
      for (std::size_t i = 0; i < events && !*stop; ++i) {
        pacer.wait_until_allowed(i);
        const bool batch_end = i % kBatch == kBatch - 1 || i + 1 == events;
        if (!sender.send(batch_end ? BrokerEvent{event::Heartbeat{}} : event_at(i, random))) return;
      }
      // Then quiet until stopped, as an open stream.
      while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    return StreamStart{std::move(receiver), std::move(producer), [stop, &pacer = pacer_] {
                         *stop = true;
                         pacer.allow(std::numeric_limits<std::size_t>::max());
                       }};
  }

 private:
  std::size_t events_;
  Pacer& pacer_;
};

int run(std::size_t events) {
  Pacer pacer;
  SupervisorSettings settings;
  settings.silence_limit = std::chrono::minutes(10);  // a loaded machine may pause the producer
  SessionSupervisor supervisor(
      Config{},
      [&](const Config&) -> Result<BrokerSession> {
        AppState state;
        Account account;
        account.id = "1001";
        account.paper = true;
        state.apply(event::Accounts{{account}, account});
        return BrokerSession{std::move(state), std::make_shared<QuietHandle>(),
                             std::make_unique<SoakStreamer>(events, pacer)};
      },
      settings);

  AppState state;
  cli::tui::WatchView view;
  view.broker = "dxtrade";
  view.endpoint = "soak";
  for (std::size_t i = 0; i < kSymbols; i += 5) view.watched.push_back(fmt::format("SYM{}", i));

  supervisor.start();
  const auto started = Clock::now();
  double warm_peak = 0.0;
  std::size_t sent = 0;  // events sent by the stream, as far as the consumer knows
  std::size_t applied = 0;
  std::size_t frames = 0;
  while (sent < events) {
    auto item = supervisor.items().recv();
    if (item.status != RecvStatus::Ok) break;
    if (std::holds_alternative<SessionEnded>(*item.value)) break;
    const auto* event = std::get_if<BrokerEvent>(&*item.value);
    const bool batch_end = event != nullptr && std::holds_alternative<event::Heartbeat>(*event);
    const bool is_event = event != nullptr;
    cli::tui::update(state, view, std::move(*item.value), "12:00:00");
    if (!is_event) continue;
    ++applied;
    if (applied % kEventsPerFrame == 0) {
      const auto canvas = cli::tui::build_watch_canvas(state, view, 40, 120);
      frames += canvas.rows.empty() ? 0 : 1;
    }
    if (!batch_end) continue;
    const bool warm_before = sent >= kWarmUp;
    sent = std::min(sent + kBatch, events);
    pacer.allow(sent + kBatch);
    if (!warm_before && sent >= kWarmUp) warm_peak = peak_rss_mib();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double end_peak = peak_rss_mib();
  supervisor.stop();

  const bool flat = end_peak - warm_peak <= kFlatMiB;
  const double stream_hours =
      static_cast<double>(sent) * kStreamTenthsOfMsPerEvent / 10 / 3'600'000;
  fmt::print(
      "watch soak: {} events ({} applied, the rest older quotes replaced while waiting; {} quote "
      "symbols, "
      "{:.1f} h of stream time), {} frames, in {:.1f} s; "
      "peak RSS {:.1f} MiB after {} events, {:.1f} MiB at the end ({:+.1f} MiB): {}\n",
      sent, applied, kSymbols, stream_hours, frames, seconds, warm_peak, kWarmUp, end_peak,
      end_peak - warm_peak, flat ? "flat" : "GROWING");
  return sent == events && flat ? 0 : 1;
}

}  // namespace
}  // namespace vexmoor::bench

int main(int argc, char** argv) {
  const std::size_t events =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : vexmoor::bench::kDefaultEvents;
  return vexmoor::bench::run(events);
}
