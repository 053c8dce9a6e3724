// gzip compression of response bodies (the platform's "Content-Encoding: gzip").
#pragma once

#include <string>
#include <string_view>

namespace dxsim {

// The gzip member (RFC 1952) of `data`; empty only if zlib fails.
std::string gzip_compress(std::string_view data);

}  // namespace dxsim
