// gzip decoding of response bodies (Content-Encoding: gzip).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexmoor::net {

// The decoded bytes of one or more concatenated gzip members; absent when the
// data is not complete, valid gzip.
std::optional<std::string> gunzip(std::string_view compressed);

}  // namespace vexmoor::net
