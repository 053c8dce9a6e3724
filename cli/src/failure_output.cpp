#include "failure_output.hpp"

#include <optional>

#include "std_output.hpp"
#include "vexmoor/records_json.hpp"

namespace vexmoor::cli {

std::string failure_json(const Error& error) {
  JsonWriter out;
  out.begin_object();
  out.key("error");
  out.begin_object();
  out.key("kind");
  out.string(Error::kind_name(error.kind()));
  out.key("message");
  out.string(error.display());
  out.key("code");
  out.string(error_code_name(error.code()));
  out.member("httpStatus", error.http_status() ? std::optional<std::int64_t>(*error.http_status())
                                               : std::nullopt);
  out.member("brokerCode", error.broker_code());
  out.end_object();
  out.end_object();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

void write_failure(bool json, std::string_view line, const Error& error) {
  write_to(stderr, line);
  if (json) write_to(stdout, failure_json(error));
}

}  // namespace vexmoor::cli
