#include "watch.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "failure_output.hpp"
#include "risk_format.hpp"
#include "status_text.hpp"
#include "stop_signals.hpp"
#include "tui/painter.hpp"
#include "tui/stderr_capture.hpp"
#include "tui/theme.hpp"
#include "tui/watch_keys.hpp"
#include "tui/watch_model.hpp"
#include "tui/watch_panes.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/risk_state.hpp"
#include "vexmoor/terminal_text.hpp"
#include "watch_lines.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often an idle loop looks at signals and keys.
constexpr std::chrono::milliseconds kIdleCheckPeriod{100};
// Items taken in one go before the screen looks at keys and paints again, so
// that a flood of quotes never makes it unresponsive.
constexpr int kMaxItemsPerTurn = 5000;
// Diagnostics written while the screen was up, shown again after it.
constexpr std::size_t kReplayedLines = 200;

// How a watch ended: the exit status and the refusal to show, if any.
struct Outcome {
  int status = 0;
  std::optional<Error> error;
};

std::string clock_text() {
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  return local_clock_text(now_ms).value_or("00:00:00");
}

void write_stdout(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
}

Outcome follow_lines(SessionSupervisor& supervisor, StopSignals& signals, bool json) {
  for (;;) {
    if (const auto signal = signals.poll()) return {exit_status_after(*signal), std::nullopt};
    auto received = supervisor.items().recv_until(Clock::now() + kIdleCheckPeriod);
    if (received.status == RecvStatus::Timeout) continue;
    if (received.status != RecvStatus::Ok) return {};
    SupervisorItem& item = *received.value;
    if (auto* ended = std::get_if<SessionEnded>(&item)) return {1, std::move(ended->error)};
    if (const auto* change = std::get_if<ConnectionState>(&item)) {
      if (const std::string progress = progress_line(*change); !progress.empty()) {
        fmt::print(stderr, "{}\n", progress);
      }
    }
    write_stdout(item_lines(item, json));
    std::fflush(stdout);
  }
}

// How often the screen takes the equity into the day's risk figures and
// shows the room they leave.
constexpr std::chrono::milliseconds kRiskPeriod{1000};

class ScreenLoop {
 public:
  ScreenLoop(tui::Painter& screen, tui::StderrCapture* capture, tui::WatchView view,
             std::chrono::milliseconds refresh, const Config& config)
      : screen_(screen),
        capture_(capture),
        view_(std::move(view)),
        refresh_(refresh),
        config_(config) {}

  Outcome run(SessionSupervisor& supervisor, StopSignals& signals) {
    for (;;) {
      if (const auto signal = signals.poll()) return {exit_status_after(*signal), std::nullopt};
      if (read_keys()) return {};
      take_diagnostics();
      observe_risk();
      paint_when_due();
      const auto now = Clock::now();
      auto wake = now + kIdleCheckPeriod;
      if (dirty_ && last_paint_ + refresh_ < wake) wake = std::max(now, last_paint_ + refresh_);
      auto received = supervisor.items().recv_until(wake);
      const std::string clock = received.status == RecvStatus::Ok ? clock_text() : std::string();
      for (int taken = 0; received.status == RecvStatus::Ok; ++taken) {
        if (auto* ended = std::get_if<SessionEnded>(&*received.value))
          return {1, std::move(ended->error)};
        dirty_ = tui::update(state_, view_, std::move(*received.value), clock) || dirty_;
        if (taken == kMaxItemsPerTurn) break;
        received = supervisor.items().try_recv();
      }
      if (received.status == RecvStatus::Disconnected) return {};
    }
  }

  // What standard error received while the screen was up, for afterwards.
  const std::deque<std::string>& diagnostics() const { return diagnostics_; }

 private:
  // True when a key asks to quit.
  bool read_keys() {
    while (const auto input = screen_.read()) {
      if (std::holds_alternative<tui::TerminalResized>(*input)) {
        dirty_ = true;
        continue;
      }
      switch (tui::watch_action(std::get<tui::Key>(*input))) {
        case tui::WatchAction::Quit:
          return true;
        case tui::WatchAction::None:
          break;
      }
    }
    return false;
  }

  void take_diagnostics() {
    if (capture_ == nullptr) return;
    for (std::string& line : capture_->take_lines()) {
      tui::add_message(view_, terminal_safe(line));
      diagnostics_.push_back(std::move(line));
      if (diagnostics_.size() > kReplayedLines) diagnostics_.pop_front();
      dirty_ = true;
    }
  }

  // The same figures every process keeps: the screen's view of the equity
  // counts toward the day's start and high, and shows a lock another
  // process set.
  void observe_risk() {
    const auto now = Clock::now();
    const std::optional<std::string> account = state_.current_account_id();
    if (!account || now - last_risk_ < kRiskPeriod) return;
    last_risk_ = now;
    auto gate =
        RiskGate::open(config_.risk, broker_type_name(config_.broker.broker_type), *account);
    std::optional<ToneText> risk;
    if (!gate) {
      risk = ToneText{"Risk figures unreadable", Tone::Error};
    } else if (*gate) {
      risk =
          risk_header_text((*gate)->rules(), (*gate)->observe(risk_view(state_), epoch_ms_now()));
    }
    if (risk != view_.risk) dirty_ = true;
    view_.risk = std::move(risk);
  }

  void paint_when_due() {
    const auto now = Clock::now();
    if (!dirty_ || now - last_paint_ < refresh_) return;
    screen_.paint(tui::build_watch_canvas(state_, view_, screen_.height(), screen_.width()));
    last_paint_ = now;
    dirty_ = false;
  }

  tui::Painter& screen_;
  tui::StderrCapture* capture_;
  tui::WatchView view_;
  std::chrono::milliseconds refresh_;
  const Config& config_;
  AppState state_;
  bool dirty_ = true;
  Clock::time_point last_paint_{};
  Clock::time_point last_risk_{};
  std::deque<std::string> diagnostics_;
};

}  // namespace

int run_watch(const Config& config, SessionSupervisor::Connect connect,
              const WatchOptions& options) {
  StopSignals signals;  // Ctrl-C and SIGTERM end the watch in order from here
  std::unique_ptr<tui::Painter> screen;
  if (!options.json && isatty(STDOUT_FILENO) == 1) {
    const char* no_color = std::getenv("NO_COLOR");
    screen = tui::Painter::open(
        tui::choose_theme(config.theme, no_color != nullptr && *no_color != '\0').theme);
  }
  std::unique_ptr<tui::StderrCapture> capture;
  if (screen) {
    capture = tui::StderrCapture::start();
  } else {
    fmt::print(stderr, "Connecting to {}...\n", config.broker.base_url);
  }

  SessionSupervisor supervisor(config, std::move(connect));
  (void)supervisor.subscribe_quotes(options.quotes);  // before start: only remembered
  supervisor.start();

  Outcome outcome;
  if (screen) {
    tui::WatchView view;
    view.broker = broker_type_name(config.broker.broker_type);
    view.endpoint = broker_endpoint(config.broker);
    view.watched = options.quotes;
    ScreenLoop loop(*screen, capture.get(), std::move(view),
                    std::chrono::milliseconds(config.tui.refresh_ms), config);
    try {
      outcome = loop.run(supervisor, signals);
    } catch (...) {
      // Out of memory while drawing: the terminal is given back all the same.
      screen->close();
      throw;
    }
    screen->close();
    if (capture) {
      capture->restore();
      for (const std::string& line : loop.diagnostics())
        fmt::print(stderr, "{}\n", terminal_safe(line));
      for (const std::string& line : capture->take_lines())
        fmt::print(stderr, "{}\n", terminal_safe(line));
    }
  } else {
    outcome = follow_lines(supervisor, signals, options.json);
  }
  if (outcome.error) {
    write_failure(options.json, fmt::format("Connection failed: {}\n", outcome.error->display()),
                  *outcome.error);
  }
  // The terminal is back: from here a second Ctrl-C ends a slow shutdown.
  signals.release();
  supervisor.stop();
  return outcome.status;
}

}  // namespace vexmoor::cli
