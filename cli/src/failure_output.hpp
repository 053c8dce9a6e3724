// How a command that fails after its arguments were read says so: one line
// on standard error, as always, and with --json also a document on standard
// output, so that a script can tell why from stdout alone. The exit status
// is the command's own either way.
#pragma once

#include <string>
#include <string_view>

#include "vexmoor/error.hpp"

namespace vexmoor::cli {

// {"error": {"kind": "Config", "message": <the display text>, "code":
// "NotFound"[, "httpStatus": 404][, "brokerCode": 200]}} and a line feed;
// kind and code are the names of Error::Kind and ErrorCode.
std::string failure_json(const Error& error);

// Writes `line` (ending in a line feed) to standard error and, when `json`,
// the failure's document to standard output.
void write_failure(bool json, std::string_view line, const Error& error);

}  // namespace vexmoor::cli
