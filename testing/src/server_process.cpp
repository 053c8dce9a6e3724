/*
 * Starts a server program, learns its port from the first line it prints, and keeps collecting its
 * stdout until it ends. start() reads that line itself and then leaves the descriptor to a reader
 * thread, which appends to output under output_mutex. stop() and wait_exit() reap the child and go
 * through ended(), which joins the thread, closes the descriptors and stores the result that later
 * calls return. Stderr is not captured.
 */
#include "vexmoor/testsupport/server_process.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "spawn.hpp"

namespace vexmoor::testsupport {
namespace {

// How long the output reader waits before it looks at its stop flag again.
constexpr int reader_poll_ms = 50;

// The whole line has to be a decimal number from 1 to 65535, with one trailing carriage return
// allowed: "40123\r" gives 40123, while "0", "70000" and "80 x" give std::nullopt.
std::optional<std::uint16_t> parse_port(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc{} || end != line.data() + line.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Lives on the heap because the reader thread holds a raw pointer to it, which stays valid when
// the ServerProcess is moved. The mutex guards output and child_gone is atomic, but stopped and
// lifeline_fd have no lock, so stop(), wait_exit() and close_stdin() must not run at the same
// time.
struct ServerProcess::Impl {
  pid_t pid = -1;
  int stdout_fd = -1;
  // The write end of the child's stdin, held until stop(): the simulators
  // end when their stdin closes, so a test process that dies takes its
  // servers with it instead of leaving them holding ctest's pipes.
  int lifeline_fd = -1;
  std::uint16_t port = 0;

  std::mutex output_mutex;
  std::string output;  // stdout after the first line

  std::atomic<bool> child_gone{false};
  std::thread reader;  // joined by stop()
  std::optional<RunResult> stopped;

  // Collects stdout until end of file, or until the child is gone and
  // nothing more is ready (a grandchild may hold the pipe open).
  void read_output() {
    char buffer[65536];
    for (;;) {
      pollfd fd{stdout_fd, POLLIN, 0};
      const int ready = ::poll(&fd, 1, reader_poll_ms);
      if (ready < 0 && errno == EINTR) continue;
      // The flag is looked at only when nothing is ready, so output the child left in the pipe is
      // read before the thread ends.
      if (ready == 0) {
        if (child_gone) return;
        continue;
      }
      const ssize_t got = ::read(stdout_fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      // Locked only after the read, so output() does not wait on a silent child.
      std::lock_guard lock(output_mutex);
      output.append(buffer, static_cast<std::size_t>(got));
    }
  }

  RunResult stop(std::chrono::milliseconds grace) {
    // The child is already reaped here, and its pid may belong to another process.
    if (stopped) return *stopped;
    ::kill(pid, SIGTERM);
    std::optional<int> status = detail::wait_until(pid, detail::Clock::now() + grace);
    const bool timed_out = !status;
    if (!status) status = detail::kill_and_reap(pid);
    return ended(*status, timed_out);
  }

  std::optional<RunResult> wait_exit(std::chrono::milliseconds timeout) {
    if (stopped) return *stopped;
    const std::optional<int> status = detail::wait_until(pid, detail::Clock::now() + timeout);
    // The child still runs: nothing is closed and the reader goes on, so the caller may wait again
    // or call stop().
    if (!status) return std::nullopt;
    return ended(*status, false);
  }

  void close_stdin() {
    if (lifeline_fd >= 0) ::close(lifeline_fd);
    lifeline_fd = -1;
  }

  // The child has been reaped: collects the rest of its output.
  RunResult ended(int wait_status, bool timed_out) {
    RunResult result;
    result.timed_out = timed_out;
    detail::record_wait_status(wait_status, result);
    child_gone = true;
    // child_gone has to be set before the join, or the reader could wait on a pipe that a
    // grandchild holds open. The descriptor is closed only after it, since the reader uses it
    // until then. No thread exists yet when start() fails.
    if (reader.joinable()) reader.join();
    ::close(stdout_fd);
    close_stdin();
    {
      std::lock_guard lock(output_mutex);
      result.out = output;
    }
    stopped = result;
    return result;
  }
};

Result<ServerProcess> ServerProcess::start(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const ProcessOptions& options) {
  // options.timeout bounds only the wait for the port line, not the life of the server.
  const auto deadline = detail::Clock::now() + options.timeout;
  auto out_pipe = detail::make_pipe();
  if (!out_pipe) return std::move(out_pipe).error();
  auto lifeline = detail::make_pipe();
  if (!lifeline) {
    ::close(out_pipe->first);
    ::close(out_pipe->second);
    return std::move(lifeline).error();
  }
  // The first -1 leaves stderr as this process has it. With a stdin_path the child reads that
  // file, and the lifeline is not connected to it.
  auto pid = detail::spawn_child(program, args, options, out_pipe->second, -1,
                                 options.stdin_path.empty() ? lifeline->first : -1);
  ::close(out_pipe->second);
  ::close(lifeline->first);
  if (!pid) {
    ::close(out_pipe->first);
    ::close(lifeline->second);
    return std::move(pid).error();
  }
  // From here Impl holds the pid and both descriptors, so each failure below cleans up through
  // stop().
  auto impl = std::make_unique<Impl>();
  impl->pid = *pid;
  impl->stdout_fd = out_pipe->first;
  impl->lifeline_fd = lifeline->second;

  std::string received;
  std::size_t newline = std::string::npos;
  while ((newline = received.find('\n')) == std::string::npos) {
    pollfd fd{impl->stdout_fd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, detail::poll_timeout_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // With no grace, SIGTERM is followed by a single look at the child and then SIGKILL.
      impl->stop(std::chrono::milliseconds(0));
      return Error::io(
          fmt::format("{} printed no port line within {} ms", program, options.timeout.count()));
    }
    char buffer[4096];
    const ssize_t got = ::read(impl->stdout_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const RunResult ended = impl->stop(std::chrono::seconds(5));
      return Error::io(
          fmt::format("{} closed its output before printing a port (exit status {}, signal {})",
                      program, ended.exit_status, ended.signal));
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }

  const std::string line = received.substr(0, newline);
  const auto port = parse_port(line);
  if (!port) {
    impl->stop(std::chrono::seconds(5));
    return Error::io(
        fmt::format("{} printed '{}' where a port number was expected", program, line));
  }
  impl->port = *port;
  // One read may bring more than the port line: "40123\nready\n" leaves "ready\n" here. No lock is
  // needed because the reader starts afterwards.
  impl->output = received.substr(newline + 1);
  impl->reader = std::thread([raw = impl.get()] { raw->read_output(); });
  return ServerProcess(std::move(impl));
}

ServerProcess::ServerProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServerProcess::ServerProcess(ServerProcess&&) noexcept = default;

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    // The old server is stopped before its Impl is replaced, because destroying a joinable
    // std::thread terminates the process.
    if (impl_) impl_->stop(std::chrono::seconds(5));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// A moved-from object has a null impl_ and nothing to stop. The other methods do not check for
// that and must not be called on one.
ServerProcess::~ServerProcess() {
  if (impl_) impl_->stop(std::chrono::seconds(5));
}

std::uint16_t ServerProcess::port() const { return impl_->port; }
int ServerProcess::pid() const { return impl_->pid; }

std::string ServerProcess::output() const {
  std::lock_guard lock(impl_->output_mutex);
  return impl_->output;
}

RunResult ServerProcess::stop(std::chrono::milliseconds grace) { return impl_->stop(grace); }

std::optional<RunResult> ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
  return impl_->wait_exit(timeout);
}

void ServerProcess::close_stdin() { impl_->close_stdin(); }

}  // namespace vexmoor::testsupport
