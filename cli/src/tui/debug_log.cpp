#include "tui/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {

Result<std::unique_ptr<DebugLog>> DebugLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    const std::error_code code(errno, std::generic_category());
    return Error::config(
        fmt::format("Cannot open tui.debug_log {}: {}; fix the path or leave debug_log out",
                    terminal_safe(path), code.message()));
  }
  return std::unique_ptr<DebugLog>(new DebugLog(fd));
}

DebugLog::~DebugLog() { ::close(fd_); }

void DebugLog::line(std::string_view text) {
  std::string out(text);
  out += '\n';
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace vexmoor::cli::tui
