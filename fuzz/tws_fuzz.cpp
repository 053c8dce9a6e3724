// Feeds arbitrary bytes to the TWS frame cutter and message decoders, as a
// gateway's socket would. The first byte picks the server version
// (100..176); the rest is the byte stream, cut in two reads at a point the
// second byte picks. The same bytes are also decoded as one payload. Market
// data messages go on into a top of book.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "decode.hpp"
#include "framing.hpp"
#include "tws/market_data.hpp"

namespace {

void decode_one(std::span<const std::string_view> fields, int server_version,
                tws::TopOfBook& book) {
  const tws::wire::Message message = tws::wire::decode(fields, server_version);
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_constructible_v<tws::MarketDataItem, M>)
          book.apply(tws::MarketDataItem(m));
      },
      message);
}

void decode_frames(tws::wire::FrameCutter& cutter, int server_version,
                   std::vector<std::string_view>& fields, tws::TopOfBook& book) {
  std::string_view payload;
  while (cutter.next(payload) == tws::wire::FrameCutter::Status::Frame) {
    tws::wire::split_fields(payload, fields);
    decode_one(fields, server_version, book);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int server_version = 100 + data[0] % 77;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

  std::vector<std::string_view> fields;
  tws::TopOfBook book;
  tws::wire::FrameCutter cutter;
  cutter.feed(bytes.substr(0, cut));
  decode_frames(cutter, server_version, fields, book);
  cutter.feed(bytes.substr(cut));
  decode_frames(cutter, server_version, fields, book);

  tws::wire::split_fields(bytes, fields);
  decode_one(fields, server_version, book);
  (void)tws::wire::decode_unicode_escapes(bytes);
  return 0;
}
