/*
 * Drives a terminal program inside a detached tmux session, so a test can send keys and read the
 * screen as text. Each object has its own tmux server, chosen by socket_, and each operation is
 * one short tmux command run through run_program. The waits work by capturing the pane repeatedly.
 * Destroying the object kills the server and whatever session it holds.
 */
#include "vexmoor/testsupport/tmux_terminal.hpp"

#include <unistd.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

namespace vexmoor::testsupport {
namespace {

using namespace std::chrono_literals;

// A new server socket for every terminal: a server that was just killed may
// still hold its socket, and a new session on the same name would reach it.
std::string next_socket_name() {
  static std::atomic<int> counter{0};
  return fmt::format("vexmoor-test-{}-{}", getpid(), counter++);
}

}  // namespace

TmuxTerminal::TmuxTerminal() : socket_(next_socket_name()) {}

TmuxTerminal::~TmuxTerminal() { (void)tmux({"kill-server"}); }

bool TmuxTerminal::available() {
  const auto result = run_program("tmux", {"-V"});
  return result.ok() && result->exit_status == 0;
}

// TMUX is removed from the environment so that a test run started inside tmux is not taken for a
// nested session.
Result<RunResult> TmuxTerminal::tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-L", socket_});
  ProcessOptions options;
  options.env = {{"TMUX", std::nullopt}};
  options.timeout = 30s;
  return run_program("tmux", args, options);
}

Result<void> TmuxTerminal::start(const std::string& command, int width, int height) {
  // The command is shell text. The suffix prints its exit status on the screen, for example
  // EXIT=0, and the sleep keeps the pane open for 120 seconds so that the last screen can still be
  // read.
  const auto result = tmux({"new-session", "-d", "-x", std::to_string(width), "-y",
                            std::to_string(height), command + "; echo \"EXIT=$?\"; sleep 120"});
  if (!result.ok()) return result.error();
  if (result->exit_status != 0) {
    return Error::io(
        fmt::format("tmux new-session failed (status {}): {}", result->exit_status, result->err));
  }
  return {};
}

// Returns the visible text of the pane, or an empty string if tmux could not be run.
std::string TmuxTerminal::screen() const {
  const auto result = tmux({"capture-pane", "-p"});
  return result.ok() ? result->out : std::string();
}

bool TmuxTerminal::wait_until(const std::function<bool(const std::string&)>& seen,
                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (seen(screen())) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look after the deadline, so text that came during the final sleep counts, and a zero
  // timeout still checks once.
  return seen(screen());
}

bool TmuxTerminal::wait_for(const std::string& text, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&](const std::string& screen) { return screen.find(text) != std::string::npos; }, timeout);
}

bool TmuxTerminal::wait_gone(const std::string& text, std::chrono::milliseconds timeout) const {
  return wait_until(
      [&](const std::string& screen) { return screen.find(text) == std::string::npos; }, timeout);
}

// Each element is a tmux key name such as Enter or C-c, or else text to send.
void TmuxTerminal::press(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  (void)tmux(args);
}

// The -l flag sends the text literally, so "Enter" types five letters instead of pressing the key.
void TmuxTerminal::type(const std::string& text) const { (void)tmux({"send-keys", "-l", text}); }

bool TmuxTerminal::resize(int width, int height) const {
  const auto result =
      tmux({"resize-window", "-x", std::to_string(width), "-y", std::to_string(height)});
  return result.ok() && result->exit_status == 0;
}

std::string TmuxTerminal::pane_format(const std::string& format) const {
  const auto result = tmux({"display-message", "-p", format});
  if (!result.ok()) return {};
  std::string out = result->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Wraps text in single quotes for a POSIX shell. A quote inside has to close the string, add an
// escaped quote and open it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace vexmoor::testsupport
