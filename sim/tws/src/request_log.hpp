// One JSON line per request the gateway received, flushed at once, so that a
// test can assert what its client sent while the gateway still runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "request_decoder.hpp"
#include "vexmoor/error.hpp"

namespace vexmoor::tws_sim {

class RequestLog {
 public:
  // Without a path nothing is written.
  static Result<std::unique_ptr<RequestLog>> open(const std::string& path);

  // `connection` numbers accepted connections from 1.
  void record(std::uint64_t connection, const DecodedRequest& request, bool before_start_api);
  // The handshake prefix, decoded as far as it was readable.
  void record_handshake(std::uint64_t connection, const ordered_json& fields,
                        const std::string& error);

 private:
  explicit RequestLog(std::FILE* file) : file_(file, &std::fclose) {}
  void write_line(const ordered_json& line);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t sequence_ = 0;
};

}  // namespace vexmoor::tws_sim
