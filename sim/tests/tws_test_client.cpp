#include "tws_test_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

extern char** environ;

namespace tws_test {

namespace {

int remaining_ms(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string big_endian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return bytes;
}

}  // namespace

std::string frame_bytes(const Frame& fields) {
  std::string payload;
  for (const auto& field : fields) {
    payload += field;
    payload.push_back('\0');
  }
  return big_endian(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string handshake_bytes(std::string_view version_text) {
  return std::string("API\0", 4) + big_endian(static_cast<std::uint32_t>(version_text.size())) +
         std::string(version_text);
}

RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawClient::send_bytes(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawClient::fill(std::chrono::steady_clock::time_point until) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, remaining_ms(until));
  if (ready <= 0) return false;
  char chunk[8192];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<Frame> RawClient::read_frame(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (buffer_.size() >= 4) {
      std::uint32_t length = 0;
      for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[static_cast<std::size_t>(i)]);
      if (buffer_.size() >= 4 + std::size_t{length}) {
        const std::string payload = buffer_.substr(4, length);
        buffer_.erase(0, 4 + std::size_t{length});
        Frame fields;
        std::size_t begin = 0;
        while (begin < payload.size()) {
          const std::size_t end = payload.find('\0', begin);
          if (end == std::string::npos) break;
          fields.push_back(payload.substr(begin, end - begin));
          begin = end + 1;
        }
        return fields;
      }
    }
    if (!fill(until)) return std::nullopt;
  }
}

std::vector<Frame> RawClient::read_until(const std::string& msg_id, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::vector<Frame> frames;
  while (auto frame = read_frame(std::chrono::milliseconds(remaining_ms(until)))) {
    frames.push_back(*frame);
    if (!frame->empty() && frame->front() == msg_id) break;
  }
  return frames;
}

bool RawClient::wait_for_close(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (fill(until)) {
  }
  return eof_;
}

std::optional<Frame> RawClient::handshake(std::string_view version_text) {
  send_bytes(handshake_bytes(version_text));
  return read_frame();
}

std::vector<Frame> RawClient::start(std::int64_t client_id, std::string_view version_text) {
  if (!handshake(version_text)) return {};
  send_frame({"71", "2", std::to_string(client_id), ""});
  return barrier();
}

std::vector<Frame> RawClient::barrier() {
  send_frame({"49", "1"});
  return read_until("49");
}

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<std::string> SimProcess::read_stdout_line(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::string line;
  for (;;) {
    pollfd p{stdout_fd_, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(until)) <= 0) return std::nullopt;
    char ch = 0;
    if (::read(stdout_fd_, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line.push_back(ch);
  }
}

std::string SimProcess::read_stderr() {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd p{stderr_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(stderr_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

void SimProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

void SimProcess::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

std::optional<int> SimProcess::wait_exit(std::chrono::milliseconds deadline) {
  if (exit_status_) return exit_status_;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tws_test
