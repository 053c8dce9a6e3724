#include "tui/stderr_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <system_error>

namespace vexmoor::cli::tui {
namespace {

// Lines kept while nobody takes them; the oldest go first.
constexpr std::size_t kMaxPendingLines = 1000;

}  // namespace

std::unique_ptr<StderrCapture> StderrCapture::start() {
  std::fflush(stderr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(ends[0]);
    close(ends[1]);
    return nullptr;
  }
  close(ends[1]);  // descriptor 2 is now the pipe's only writer
  std::unique_ptr<StderrCapture> capture(new StderrCapture(saved, ends[0]));
  try {
    capture->reader_ = std::thread(&StderrCapture::read_pipe, capture.get());
  } catch (const std::system_error&) {
    capture->restore();
    return nullptr;
  }
  capture->own_lines_.emplace([lines = capture->lines_](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::lock_guard lock(lines->mutex);
    lines->add(std::string(line));
  });
  return capture;
}

void StderrCapture::Lines::add(std::string line) {
  complete.push_back(std::move(line));
  if (complete.size() > kMaxPendingLines) complete.pop_front();
}

StderrCapture::StderrCapture(int saved_stderr, int read_end)
    : saved_stderr_(saved_stderr), read_end_(read_end) {}

StderrCapture::~StderrCapture() { restore(); }

void StderrCapture::read_pipe() {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(read_end_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(lines_->mutex);
    std::string& partial = lines_->partial;
    partial.append(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines_->add(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
  }
  std::lock_guard lock(lines_->mutex);
  if (!lines_->partial.empty()) lines_->add(std::move(lines_->partial));
  lines_->partial.clear();
}

std::vector<std::string> StderrCapture::take_lines() {
  std::lock_guard lock(lines_->mutex);
  std::vector<std::string> taken(std::make_move_iterator(lines_->complete.begin()),
                                 std::make_move_iterator(lines_->complete.end()));
  lines_->complete.clear();
  return taken;
}

void StderrCapture::restore() {
  own_lines_.reset();
  if (saved_stderr_ < 0) return;
  std::fflush(stderr);
  // The pipe's last writer goes: the reader sees the end once it has read
  // everything written before.
  dup2(saved_stderr_, STDERR_FILENO);
  close(saved_stderr_);
  saved_stderr_ = -1;
  if (reader_.joinable()) reader_.join();
  close(read_end_);
  read_end_ = -1;
}

}  // namespace vexmoor::cli::tui
