// Feeds arbitrary bytes to the TWS frame cutter and message decoders, as a
// gateway's socket would. The first byte picks the server version
// (100..176); the rest is the byte stream, cut in two reads at a point the
// second byte picks. The same bytes are also decoded as one payload.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode.hpp"
#include "framing.hpp"

namespace {

void decode_frames(tws::wire::FrameCutter& cutter, int server_version, std::vector<std::string_view>& fields) {
  std::string_view payload;
  while (cutter.next(payload) == tws::wire::FrameCutter::Status::Frame) {
    tws::wire::split_fields(payload, fields);
    (void)tws::wire::decode(fields, server_version);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int server_version = 100 + data[0] % 77;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

  std::vector<std::string_view> fields;
  tws::wire::FrameCutter cutter;
  cutter.feed(bytes.substr(0, cut));
  decode_frames(cutter, server_version, fields);
  cutter.feed(bytes.substr(cut));
  decode_frames(cutter, server_version, fields);

  tws::wire::split_fields(bytes, fields);
  (void)tws::wire::decode(fields, server_version);
  (void)tws::wire::decode_unicode_escapes(bytes);
  return 0;
}
