// CSV as a spreadsheet opens it (RFC 4180): fields joined by commas, a
// field holding a comma, a quote, CR or LF quoted (quotes doubled), records
// ended by CR LF, UTF-8 (bytes that are not valid UTF-8 become U+FFFD).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexmoor::cli {

std::string csv_field(std::string_view text);

// One record, ended by CR LF.
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace vexmoor::cli
