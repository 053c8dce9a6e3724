// The request log: one JSON object per line for every request the simulator
// receives (HTTP requests, WebSocket upgrades, messages from clients),
// flushed line by line so that a test can read it at any moment.
#pragma once

#include "json_util.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace dxsim {

class RequestLog {
 public:
  RequestLog() = default;
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Opens (and empties) the file; false with `error` when it cannot.
  bool open(const std::string& path, std::string& error);

  // Adds "seq" and "time_ms" in front of the entry's own members and writes
  // it as one line. Does nothing when no file is open.
  void write(const Json& entry);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  long long sequence_ = 0;
};

}  // namespace dxsim
