// Feeds arbitrary bytes, as a gateway's socket would, through decoding and
// the client's router with every kind of subscriber registered: requests
// with ids 1 to 9 (account summary, P&L, streaming and snapshot market
// data, symbol search, contract details, a cancel, executions, a
// position's P&L), managed accounts, order
// updates, notices, positions and open orders. The first byte picks the
// server version (100..176), the second where the bytes are cut in two
// reads; after each read the staged items are flushed and every subscriber
// drains what it got, market data into a top of book. Then the connection
// closes and they drain again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode.hpp"
#include "framing.hpp"
#include "router.hpp"
#include "writer.hpp"

namespace {

using namespace tws;
using namespace tws::detail;

template <class T>
void drain(Result<StreamPtr<T>>& stream, TopOfBook* book = nullptr) {
  if (!stream) return;
  for (;;) {
    auto item = (*stream)->try_next();
    if (!item || !*item) return;
    if constexpr (std::is_same_v<T, MarketDataItem>) {
      if (book != nullptr) book->apply(**item);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int server_version = 100 + data[0] % 77;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

  // No socket: the few frames the router sends itself (cancels) fail.
  Writer writer(-1, std::chrono::milliseconds(1));
  ClientOptions options;
  Router router(writer, options);
  auto summary = router.add_account_summary(1);
  auto pnl = router.add_pnl(2);
  auto streaming = router.add_market_data(3, MarketDataMode::Streaming);
  auto snapshot = router.add_market_data(4, MarketDataMode::Snapshot);
  auto symbols = router.add_symbol_samples(5);
  auto details = router.add_contract_details(6);
  auto cancel = router.add_cancel(7);
  auto executions = router.add_executions(8);
  auto pnl_single = router.add_pnl_single(9);
  auto accounts = router.add_managed_accounts();
  auto updates = router.add_order_updates();
  auto notices = router.add_notices();
  auto positions = router.add_positions();
  auto open_orders = router.add_open_orders();
  TopOfBook streaming_book;
  TopOfBook snapshot_book;

  const auto drain_all = [&] {
    drain(summary);
    drain(pnl);
    drain(streaming, &streaming_book);
    drain(snapshot, &snapshot_book);
    drain(symbols);
    drain(details);
    drain(cancel);
    drain(executions);
    drain(pnl_single);
    drain(accounts);
    drain(updates);
    drain(notices);
    drain(positions);
    if (open_orders) {
      auto stream = open_orders->first;
      while (auto item = stream->try_next()) {
        if (!*item) break;
      }
    }
  };

  std::vector<std::string_view> fields;
  tws::wire::FrameCutter cutter;
  for (const std::string_view part : {bytes.substr(0, cut), bytes.substr(cut)}) {
    cutter.feed(part);
    router.expect(cutter.whole_frames());  // as the reader does
    std::string_view payload;
    while (cutter.next(payload) == tws::wire::FrameCutter::Status::Frame) {
      tws::wire::split_fields(payload, fields);
      router.route(tws::wire::decode(fields, server_version));
    }
    router.flush();
    drain_all();
  }
  router.close_all("the fuzz input ended");
  drain_all();
  return 0;
}
