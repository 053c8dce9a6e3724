#include "request_log.hpp"

#include <cerrno>
#include <system_error>

namespace vexmoor::tws_sim {

Result<std::unique_ptr<RequestLog>> RequestLog::open(const std::string& path) {
  if (path.empty()) return std::unique_ptr<RequestLog>(new RequestLog(nullptr));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    return Error::config("cannot write request log " + path + ": " +
                         std::generic_category().message(errno));
  }
  return std::unique_ptr<RequestLog>(new RequestLog(file));
}

void RequestLog::record(std::uint64_t connection, const DecodedRequest& request,
                        bool before_start_api) {
  ordered_json line = ordered_json::object();
  line["seq"] = ++sequence_;
  line["conn"] = connection;
  if (request.msg_id) {
    line["msg_id"] = *request.msg_id;
  } else {
    line["msg_id"] = nullptr;
  }
  line["name"] = request.name;
  if (request.version) {
    line["version"] = *request.version;
  } else {
    line["version"] = nullptr;
  }
  line["fields"] = request.fields;
  line["raw"] = request.raw;
  if (!request.error.empty()) line["error"] = request.error;
  if (before_start_api) line["before_start_api"] = true;
  write_line(line);
}

void RequestLog::record_handshake(std::uint64_t connection, const ordered_json& fields,
                                  const std::string& error) {
  ordered_json line = ordered_json::object();
  line["seq"] = ++sequence_;
  line["conn"] = connection;
  line["msg_id"] = nullptr;
  line["name"] = "handshake";
  line["version"] = nullptr;
  line["fields"] = fields;
  line["raw"] = ordered_json::array();
  if (!error.empty()) line["error"] = error;
  write_line(line);
}

void RequestLog::write_line(const ordered_json& line) {
  if (!file_) return;
  // Received bytes need not be UTF-8; replace what JSON cannot carry.
  const std::string text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::fputs(text.c_str(), file_.get());
  std::fputc('\n', file_.get());
  std::fflush(file_.get());
}

}  // namespace vexmoor::tws_sim
