/*
 * Starts children with posix_spawnp and reaps them with waitpid for the classes that run programs.
 * The caller makes pipes with make_pipe(), passes the child's ends to spawn_child() and closes its
 * own copies. Afterwards wait_until() or kill_and_reap() yields a raw wait status, which
 * record_wait_status() decodes. A pid may be reaped only once, and the callers keep track of that.
 */
#include "spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace vexmoor::testsupport::detail {
namespace {

// How often a wait for a child's exit looks again.
constexpr auto reap_poll_interval = std::chrono::milliseconds(5);

Error system_error(int code, std::string_view what) {
  return Error::io(std::string(what) + ": " +
                   std::error_code(code, std::system_category()).message());
}

// Each entry of options.env first removes the variable and then sets it if it has a value. The "="
// in the prefix keeps longer names apart: removing TMUX drops "TMUX=x" but leaves "TMUX_PANE=y".
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  if (!options.clear_env) {
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// Builds the null-terminated array that exec calls expect. The pointers lead into the strings
// themselves, so texts must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<pid_t> spawn_child(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options, int stdout_fd, int stderr_fd,
                          int stdin_fd) {
  SpawnSetup setup;
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  // A test runner may ignore SIGPIPE; the child should not inherit that.
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // Without these flags the mask and the default set given above would be ignored.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  if (stdin_fd >= 0) {
    // The pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps just
    // the standard descriptors.
    posix_spawn_file_actions_adddup2(&setup.actions, stdin_fd, STDIN_FILENO);
  } else {
    const char* stdin_path = options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str();
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, stdin_path, O_RDONLY, 0);
  }
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stdout_fd, STDOUT_FILENO);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, STDERR_FILENO);
  // File actions run in the order they were added, so a relative stdin_path is opened before the
  // directory changes.
  if (!options.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd.c_str());

  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  const int result = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                  argv.data(), envp.data());
  // posix_spawnp returns its error number instead of setting errno.
  if (result != 0) return system_error(result, "cannot start " + program);
  return pid;
}

std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // Tried before the clock is read, so even a deadline already past gets one attempt at the
    // reap.
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return status;
    // Not our child any more: -1 is neither an exit nor a signal status.
    if (reaped < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(reap_poll_interval);
  }
}

// The pid must be a child not yet reaped. One that has already ended by itself keeps its own
// status, since the signal no longer changes it.
int kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// On Linux, exit code 3 arrives as 0x0300 and gives exit_status 3, signal 0; death by SIGKILL
// arrives as 9 and gives -1 and 9. The -1 from wait_until fits neither case and leaves result as
// it was.
void record_wait_status(int wait_status, RunResult& result) {
  if (WIFEXITED(wait_status)) {
    result.exit_status = WEXITSTATUS(wait_status);
    result.signal = 0;
  } else if (WIFSIGNALED(wait_status)) {
    result.exit_status = -1;
    result.signal = WTERMSIG(wait_status);
  }
}

int poll_timeout_ms(Clock::time_point deadline) {
  // Rounded up, so that 0.4 ms left becomes 1 and callers do not spin on zero timeouts. The cap of
  // 1 << 30 ms, about 12 days, keeps the cast within int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

Result<std::pair<int, int>> make_pipe() {
  int fds[2];
  // Setting the flag in the same call leaves no moment in which another thread's child could
  // inherit an end and hold off end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno, "pipe");
  return std::pair{fds[0], fds[1]};
}

}  // namespace vexmoor::testsupport::detail
