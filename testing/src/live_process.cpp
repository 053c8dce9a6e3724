/*
 * Runs a child program in the background and lets a test watch its output while it runs. start()
 * makes the pipes and spawns; after that no thread reads on its own, so output moves only while
 * wait_until(), its two wrappers or wait_exit() call read_some(), which appends to out_ and err_.
 * A descriptor of -1 means closed, and a filled wait_status_ means the child has been reaped and
 * its pid must not be used again.
 */
#include "vexmoor/testsupport/live_process.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "spawn.hpp"

namespace vexmoor::testsupport {
namespace {

using detail::Clock;

// At most this long in one poll, so that a predicate is looked at again.
constexpr int kLongestPollMs = 200;

int millis_until(Clock::time_point deadline) {
  return std::min(detail::poll_timeout_ms(deadline), kLongestPollMs);
}

void close_both(std::pair<int, int> pipe) {
  ::close(pipe.first);
  ::close(pipe.second);
}

}  // namespace

std::unique_ptr<LiveProcess> LiveProcess::start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const ProcessOptions& options, Stdin stdin_from) {
  auto out_pipe = detail::make_pipe();
  if (!out_pipe) return nullptr;
  auto err_pipe = detail::make_pipe();
  if (!err_pipe) {
    close_both(*out_pipe);
    return nullptr;
  }
  std::optional<std::pair<int, int>> in_pipe;
  // Without Stdin::Held no pipe is made, and the -1 passed below has spawn_child use
  // options.stdin_path or /dev/null.
  if (stdin_from == Stdin::Held) {
    auto made = detail::make_pipe();
    if (!made) {
      close_both(*out_pipe);
      close_both(*err_pipe);
      return nullptr;
    }
    in_pipe = *made;
  }
  auto pid = detail::spawn_child(program, args, options, out_pipe->second, err_pipe->second,
                                 in_pipe ? in_pipe->first : -1);
  ::close(out_pipe->second);
  ::close(err_pipe->second);
  if (in_pipe) ::close(in_pipe->first);
  if (!pid) {
    ::close(out_pipe->first);
    ::close(err_pipe->first);
    if (in_pipe) ::close(in_pipe->second);
    return nullptr;
  }
  return std::unique_ptr<LiveProcess>(
      new LiveProcess(*pid, out_pipe->first, err_pipe->first, in_pipe ? in_pipe->second : -1));
}

LiveProcess::~LiveProcess() {
  if (!wait_status_) detail::kill_and_reap(pid_);
  for (const int fd : {out_fd_, err_fd_, stdin_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Does one poll and at most one read per stream; false only once both streams are closed. A
// timeout or an interrupted poll counts as true, so callers have to watch their own deadline.
bool LiveProcess::read_some(int timeout_ms) {
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  std::array<pollfd, 2> fds{{{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}}};
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready <= 0) return true;
  std::array<char, 65536> buffer{};
  const auto drain = [&](int& fd, std::string& into, short revents) {
    // A hang-up sets revents too, even without POLLIN; the read then returns 0 and the stream is
    // closed.
    if (fd < 0 || revents == 0) return;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      into.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  };
  drain(out_fd_, out_, fds[0].revents);
  drain(err_fd_, err_, fds[1].revents);
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool LiveProcess::wait_until(const std::function<bool()>& done,
                             std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!done()) {
    // With 500 ms of patience and a silent child the polls last about 200, 200 and 100 ms; then
    // the predicate gets one last look.
    if (Clock::now() >= deadline || !read_some(millis_until(deadline))) return done();
  }
  return true;
}

bool LiveProcess::wait_for(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds patience) {
  return wait_until([&] { return done(out_); }, patience);
}

bool LiveProcess::wait_for_stderr(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds patience) {
  return wait_until([&] { return done(err_); }, patience);
}

void LiveProcess::signal(int number) {
  // After the reap the pid may belong to another process; until then even an exited child keeps
  // it.
  if (!wait_status_) ::kill(pid_, number);
}

void LiveProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // The -1 makes a second call and the destructor skip a descriptor number that may have been
  // reused.
  stdin_fd_ = -1;
}

std::optional<int> LiveProcess::wait_exit(std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  // Reading first keeps the child from blocking on a full pipe before it can exit. If another
  // process holds the pipes open this lasts until the deadline, and wait_until still tries one
  // reap.
  while (Clock::now() < deadline && read_some(millis_until(deadline))) {
  }
  if (!wait_status_) wait_status_ = detail::wait_until(pid_, deadline);
  if (!wait_status_) return std::nullopt;  // killed by the destructor
  RunResult ended;
  detail::record_wait_status(*wait_status_, ended);
  // Death by a signal gives std::nullopt, the same answer as a child that still runs.
  if (ended.signal != 0) return std::nullopt;
  return ended.exit_status;
}

std::vector<std::string> lines_with_event(const std::string& out, const std::string& name) {
  // The closing quote makes the name match whole: "order" finds {"event":"order","id":1} but not
  // {"event":"order_done"}.
  const std::string marker = "{\"event\":\"" + name + "\"";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind(marker, 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace vexmoor::testsupport
