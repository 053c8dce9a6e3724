// gzip decoding of response bodies (Content-Encoding: gzip).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmoor::net {

struct Gunzipped {
  enum class Status { Ok, Invalid, TooLarge };
  Status status = Status::Invalid;
  std::string data;  // only for Ok
};

// The decoded bytes of one or more concatenated gzip members. Invalid when
// the data is not complete, valid gzip; TooLarge as soon as the output would
// pass `max_size` bytes, so that a small body cannot inflate without bound.
Gunzipped gunzip(std::string_view compressed, std::size_t max_size);

}  // namespace vexmoor::net
