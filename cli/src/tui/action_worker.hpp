// Runs the trading screen's commands (lookups, orders, cancels, closes,
// searches, quote subscriptions) on a thread of its own, one at a time in
// the order given, so the screen never waits on the broker. Each result
// comes back as a message.
#pragma once

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tui/tui_messages.hpp"
#include "vexmoor/channel.hpp"
#include "vexmoor/supervisor.hpp"

namespace vexmoor::cli::tui {

// One command against the handle of the session that is up; what the screen
// gets back. Nothing goes out without a session, when the handle would
// trade on another account than the one confirmed, or when the account's
// risk rules (`risk`, the configuration's tables) refuse it.
Message run_command(SessionSupervisor& supervisor, Command command,
                    const std::vector<RiskConfig>& risk = {});

class ActionWorker {
 public:
  explicit ActionWorker(SessionSupervisor& supervisor, std::vector<RiskConfig> risk = {});
  ActionWorker(const ActionWorker&) = delete;
  ActionWorker& operator=(const ActionWorker&) = delete;
  ~ActionWorker();  // stop()

  void post(Command command);
  // Results, read by the screen's thread.
  Receiver<Message>& results() { return results_; }

  // Runs what was posted before, then ends the thread and joins it.
  // Idempotent.
  void stop();

 private:
  ActionWorker(SessionSupervisor& supervisor, std::vector<RiskConfig> risk,
               std::pair<Sender<Message>, Receiver<Message>> results);
  void run(Receiver<Command> inbox, Sender<Message> out);

  SessionSupervisor& supervisor_;
  std::vector<RiskConfig> risk_;
  std::optional<Sender<Command>> inbox_;
  Receiver<Message> results_;
  std::thread thread_;
};

}  // namespace vexmoor::cli::tui
