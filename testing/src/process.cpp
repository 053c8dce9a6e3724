/*
 * Runs a program to its end under one deadline and returns its output and exit, and builds paths
 * below the build and source directories. run_program reads both pipes in one poll loop and then
 * reaps the child, with spawning, waiting and status decoding taken from spawn.hpp. The time spent
 * on output counts against the time left for the exit.
 */
#include "vexmoor/testsupport/process.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "spawn.hpp"

namespace vexmoor::testsupport {
namespace {

// Reads what is available; false at end of file or on an error.
bool read_some(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

Result<RunResult> run_program(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options) {
  const auto deadline = detail::Clock::now() + options.timeout;
  auto out_pipe = detail::make_pipe();
  if (!out_pipe) return std::move(out_pipe).error();
  auto err_pipe = detail::make_pipe();
  if (!err_pipe) {
    ::close(out_pipe->first);
    ::close(out_pipe->second);
    return std::move(err_pipe).error();
  }
  // No stdin descriptor is passed, so the child reads options.stdin_path or /dev/null. This
  // process must then close its copies of the write ends, or the reads below would never see end
  // of file.
  auto pid = detail::spawn_child(program, args, options, out_pipe->second, err_pipe->second);
  ::close(out_pipe->second);
  ::close(err_pipe->second);
  if (!pid) {
    ::close(out_pipe->first);
    ::close(err_pipe->first);
    return std::move(pid).error();
  }

  RunResult result;
  pollfd fds[2] = {{out_pipe->first, POLLIN, 0}, {err_pipe->first, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Both streams are served together, because a child blocked on a full stderr pipe would never
  // finish its stdout.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = ::poll(fds, 2, detail::poll_timeout_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the deadline has passed; a poll error other than EINTR is handled the same way.
    // Output read so far stays in the result.
    if (ready <= 0) {
      result.timed_out = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (!read_some(fds[i].fd, *sinks[i])) {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  // The child may close its output and still run: its exit is bounded too.
  std::optional<int> status;
  if (!result.timed_out) status = detail::wait_until(*pid, deadline);
  // Empty after a timeout in the loop or when wait_until gave up. The child is killed and reaped
  // here, so none outlives the call.
  if (!status) {
    result.timed_out = true;
    status = detail::kill_and_reap(*pid);
  }
  detail::record_wait_status(*status, result);
  return result;
}

namespace {

// An unset variable falls back to the current directory: without VEXMOOR_BUILD_DIR,
// build_path("a/b") gives "./a/b".
std::string under(const char* variable, std::string_view relative) {
  const char* dir = std::getenv(variable);
  std::string path = dir != nullptr ? dir : ".";
  path += '/';
  path += relative;
  return path;
}

}  // namespace

std::string build_path(std::string_view relative) { return under("VEXMOOR_BUILD_DIR", relative); }

std::string cli_path() { return build_path("cli/vexmoor-cli"); }

std::string source_path(std::string_view relative) { return under("VEXMOOR_SOURCE_DIR", relative); }

std::ostream& operator<<(std::ostream& out, const RunResult& result) {
  out << "exit_status=" << result.exit_status << " signal=" << result.signal
      << " timed_out=" << (result.timed_out ? "yes" : "no") << "\n--- stdout ---\n"
      << result.out << "\n--- stderr ---\n"
      << result.err << "\n---";
  return out;
}

}  // namespace vexmoor::testsupport
