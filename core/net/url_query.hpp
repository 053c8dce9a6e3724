// Percent-encoding of values placed in a URL's query.
#pragma once

#include <string>
#include <string_view>

namespace vexmoor::net {

// Every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) becomes
// %XX with upper-case hex digits; a space becomes %20, never "+", so the
// value reads back the same under plain percent-decoding and under form
// decoding alike.
std::string encode_query_value(std::string_view value);

}  // namespace vexmoor::net
