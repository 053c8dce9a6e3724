#include "request_log.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace dxsim {

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): at start-up, one thread
    error = "cannot open log " + path + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  return true;
}

void RequestLog::write(const Json& entry) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  Json line = Json::object();
  line["seq"] = ++sequence_;
  line["time_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  for (const auto& item : entry.items()) line[item.key()] = item.value();
  const std::string text = dump_compact(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

}  // namespace dxsim
