// The trading screen's loop: keys, the session's items and the worker's
// results become messages for update(); its commands go to the worker; the
// canvas is painted at most every tui.refresh_ms, and only when it changed.
#include "tui/tui_command.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "stop_signals.hpp"
#include "trading_format.hpp"
#include "tui/action_worker.hpp"
#include "tui/debug_log.hpp"
#include "tui/painter.hpp"
#include "tui/stderr_capture.hpp"
#include "tui/tui_frame.hpp"
#include "tui/tui_update.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Keys are looked at least this often while the loop waits for the session.
constexpr std::chrono::milliseconds kKeyPollPeriod{25};
// Ages in the header move on, and follow-ups time out, at this pace.
constexpr std::chrono::milliseconds kTickPeriod{1000};
// Items taken in one go before keys are read and the screen painted again,
// so that a flood of quotes never makes it unresponsive.
constexpr int kMaxItemsPerTurn = 2000;

std::string describe(const tui::Command& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, tui::SendOrder>) {
          return fmt::format("send order #{} on account {}: {}", c.id, c.account_id,
                             describe_request(c.request));
        } else if constexpr (std::is_same_v<T, tui::SendCancel>) {
          return fmt::format("send cancel #{} on account {}: order {}", c.id, c.account_id,
                             cancel_id(c.order));
        } else if constexpr (std::is_same_v<T, tui::SendClose>) {
          return fmt::format("send close #{} on account {}: {}", c.id, c.account_id, c.plan.name);
        } else if constexpr (std::is_same_v<T, tui::SendModify>) {
          return fmt::format("send modify #{} on account {}: order {} to {}", c.id, c.account_id,
                             cancel_id(c.order), describe_request(c.request));
        } else if constexpr (std::is_same_v<T, tui::SendReplace>) {
          return fmt::format("send replace #{} on account {}: cancel order {}, then {}", c.id,
                             c.account_id, cancel_id(c.order), describe_request(c.request));
        } else if constexpr (std::is_same_v<T, tui::SendFlatten>) {
          return fmt::format("send flatten #{} on account {}: {} cancels, {} closes", c.id,
                             c.plan.account_id, c.plan.cancels.size(), c.plan.closes.size());
        } else if constexpr (std::is_same_v<T, tui::PrepareOrder>) {
          return fmt::format("prepare order #{}: {}", c.id, c.request.symbol);
        } else if constexpr (std::is_same_v<T, tui::PrepareClose>) {
          return fmt::format("prepare close #{}: {}", c.id, c.target);
        } else if constexpr (std::is_same_v<T, tui::RunSearch>) {
          return fmt::format("search #{}: {}", c.id, c.text);
        } else if constexpr (std::is_same_v<T, tui::RecordOutcome>) {
          return fmt::format("journal: {} {}", c.line.ref, c.line.outcome);
        } else if constexpr (std::is_same_v<T, tui::FetchFills>) {
          return fmt::format("fetch fills #{}", c.id);
        } else if constexpr (std::is_same_v<T, tui::ObserveRisk>) {
          return fmt::format("risk figures of account {}", c.account_id);
        } else if constexpr (std::is_same_v<T, tui::RefreshPositions>) {
          return fmt::format("refresh positions of account {}", c.account_id);
        } else {
          return fmt::format("subscribe quotes: {}", fmt::join(c.symbols, " "));
        }
      },
      command);
}

class ScreenLoop {
 public:
  ScreenLoop(const Config& config, tui::Painter& painter, tui::StderrCapture* capture,
             tui::DebugLog* debug_log, SessionSupervisor& supervisor, tui::ActionWorker& worker,
             tui::Model model)
      : painter_(painter),
        capture_(capture),
        debug_log_(debug_log),
        supervisor_(supervisor),
        worker_(worker),
        model_(std::move(model)),
        refresh_(std::chrono::milliseconds(config.tui.refresh_ms)) {}

  // The signal that ended the screen, if one did.
  std::optional<int> run(StopSignals& signals) {
    dispatch(tui::Resized{painter_.width(), painter_.height()});
    Clock::time_point next_tick = Clock::now() + kTickPeriod;
    while (!model_.quit) {
      if (const auto signal = signals.poll()) {
        dispatch(tui::Stopping{});
        return signal;
      }
      read_keys();
      take_diagnostics();
      take_results();
      if (!take_items()) return std::nullopt;
      if (Clock::now() >= next_tick) {
        dispatch(tui::Tick{});
        next_tick = Clock::now() + kTickPeriod;
      }
      paint_when_due();
    }
    return std::nullopt;
  }

  const tui::Model& model() const { return model_; }

 private:
  void dispatch(tui::Message message) {
    dirty_ = true;
    for (tui::Command& command : tui::update(model_, std::move(message), epoch_ms_now())) {
      // The risk figures are asked for every second: not worth a line each.
      if (!std::holds_alternative<tui::ObserveRisk>(command)) trace("[tui] " + describe(command));
      worker_.post(std::move(command));
    }
  }

  void trace(const std::string& line) {
    if (debug_log_ != nullptr) debug_log_->line(terminal_safe(line));
  }

  void read_keys() {
    while (auto input = painter_.read()) {
      if (const auto* key = std::get_if<tui::Key>(&*input)) {
        dispatch(tui::KeyPressed{*key});
      } else {
        dispatch(tui::Resized{painter_.width(), painter_.height()});
      }
      if (model_.quit) return;
    }
  }

  // The core's lines and what libraries wrote to standard error: to the
  // debug log when there is one; else shown in the log, unless they are the
  // traces of VEXMOOR_DEBUG, which would bury everything else there.
  void take_diagnostics() {
    if (capture_ == nullptr) return;
    for (std::string& line : capture_->take_lines()) {
      if (debug_log_ != nullptr) {
        debug_log_->line(line);
      } else if (!debug_enabled()) {
        dispatch(tui::CapturedLine{std::move(line)});
      } else if (!said_traces_dropped_) {
        said_traces_dropped_ = true;
        dispatch(tui::CapturedLine{
            "VEXMOOR_DEBUG traces are not shown here: set tui.debug_log to keep them"});
      }
    }
  }

  void take_results() {
    for (auto result = worker_.results().try_recv(); result.status == RecvStatus::Ok;
         result = worker_.results().try_recv()) {
      dispatch(std::move(*result.value));
    }
  }

  // False when the session's channel is gone.
  bool take_items() {
    const auto now = Clock::now();
    auto wake = now + kKeyPollPeriod;
    if (dirty_ && last_paint_ + refresh_ < wake) wake = std::max(now, last_paint_ + refresh_);
    auto received = supervisor_.items().recv_until(wake);
    for (int taken = 0; received.status == RecvStatus::Ok; ++taken) {
      dispatch(std::move(*received.value));
      if (taken == kMaxItemsPerTurn || model_.quit) return true;
      received = supervisor_.items().try_recv();
    }
    return received.status != RecvStatus::Disconnected;
  }

  void paint_when_due() {
    const auto now = Clock::now();
    if (!dirty_ || now - last_paint_ < refresh_) return;
    painter_.paint(tui::build_canvas(model_, painter_.width(), painter_.height(), epoch_ms_now()));
    last_paint_ = now;
    dirty_ = false;
  }

  tui::Painter& painter_;
  tui::StderrCapture* capture_;
  tui::DebugLog* debug_log_;
  SessionSupervisor& supervisor_;
  tui::ActionWorker& worker_;
  tui::Model model_;
  std::chrono::milliseconds refresh_;
  bool dirty_ = true;
  bool said_traces_dropped_ = false;
  Clock::time_point last_paint_{};
};

bool no_color_asked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

int run_tui(const Config& config, SessionSupervisor::Connect connect) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    fmt::print(stderr,
               "vexmoor-cli tui needs a terminal on standard input and output; "
               "vexmoor-cli watch --json follows a session without one\n");
    return 1;
  }
  std::unique_ptr<tui::DebugLog> debug_log;
  if (config.tui.debug_log) {
    auto opened = tui::DebugLog::open(*config.tui.debug_log);
    if (!opened) {
      fmt::print(stderr, "{}\n", opened.error().text());
      return 1;
    }
    debug_log = std::move(*opened);
  }
  StopSignals signals;  // before any thread starts, so that none takes the signals
  const tui::ThemeChoice theme = tui::choose_theme(config.theme, no_color_asked());
  std::unique_ptr<tui::Painter> painter = tui::Painter::open(theme.theme);
  if (!painter) {
    const char* term = std::getenv("TERM");
    fmt::print(
        stderr,
        "Cannot drive this terminal (TERM={}): set TERM to a terminal type this system knows\n",
        terminal_safe(term != nullptr ? term : ""));
    return 1;
  }
  std::unique_ptr<tui::StderrCapture> capture = tui::StderrCapture::start();

  tui::Model model = tui::make_model(config, epoch_ms_now());
  if (theme.note) tui::add_log(model, tui::LogEntry::Level::Error, *theme.note, epoch_ms_now());
  SessionSupervisor supervisor(config, std::move(connect));
  std::optional<std::string> ended;
  std::optional<std::string> failure;
  std::optional<int> stopped_by;
  {
    tui::ActionWorker worker(supervisor, config.risk);
    supervisor.start();
    ScreenLoop loop(config, *painter, capture.get(), debug_log.get(), supervisor, worker,
                    std::move(model));
    try {
      stopped_by = loop.run(signals);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    ended = loop.model().connection.ended;
    painter->close();
    // From here a second Ctrl-C ends a slow shutdown at once.
    signals.release();
    worker.stop();
  }
  supervisor.stop();
  if (capture) {
    capture->restore();
    for (const std::string& line : capture->take_lines()) {
      if (debug_log) {
        debug_log->line(line);
      } else {
        fmt::print(stderr, "{}\n", terminal_safe(line));
      }
    }
  }
  if (failure) {
    fmt::print(stderr, "The screen failed: {}\n", terminal_safe(*failure));
    return 1;
  }
  if (ended) {
    fmt::print(stderr, "Connection failed: {}\n", terminal_safe(*ended));
    return 1;
  }
  return stopped_by ? exit_status_after(*stopped_by) : 0;
}

}  // namespace vexmoor::cli
