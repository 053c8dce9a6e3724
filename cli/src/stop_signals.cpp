#include "stop_signals.hpp"

#include <array>

namespace vexmoor::cli {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;

extern "C" void note_stop_signal(int number) { received = number; }

}  // namespace

int exit_status_after(int signal) { return signal == SIGINT ? 0 : 128 + signal; }

StopSignals::StopSignals() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls of other threads go on as if nothing happened.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    sigaction(kStopSignals[i], &action, &previous_[i]);
  installed_ = true;
}

StopSignals::~StopSignals() { release(); }

std::optional<int> StopSignals::poll() {
  const int number = received;
  if (number == 0) return std::nullopt;
  received = 0;
  return number;
}

void StopSignals::release() {
  if (!installed_) return;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    sigaction(kStopSignals[i], &previous_[i], nullptr);
  installed_ = false;
}

}  // namespace vexmoor::cli
