#include "net/http_gzip.hpp"

#include <limits>

#include <zlib.h>

namespace vexmoor::net {

Gunzipped gunzip(std::string_view compressed, std::size_t max_size) {
  if (compressed.size() > std::numeric_limits<uInt>::max()) return {};
  z_stream stream{};
  // 16 + MAX_WBITS: expect a gzip header and trailer, not a raw zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());

  Gunzipped result;
  std::string& out = result.data;
  char chunk[16384];
  int status = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (produced > max_size - out.size()) {
      inflateEnd(&stream);
      return {Gunzipped::Status::TooLarge, {}};
    }
    out.append(chunk, produced);
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      // Another gzip member follows.
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (status != Z_OK) break;
    if (stream.avail_in == 0 && stream.avail_out != 0) break;  // input ended mid-stream
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  result.status = Gunzipped::Status::Ok;
  return result;
}

}  // namespace vexmoor::net
