// Decoding throughput of a recorded gateway stream (openOrder, orderStatus,
// position and accountSummary messages at server version 176) against the
// reference: merely cutting the same bytes into frames and fields. Names
// follow the convention of scripts/bench.sh ("<group>/reference" and a
// measured "<group>/<name>" carrying its "target" counter).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode.hpp"
#include "framing.hpp"

namespace tws::bench {
namespace {

using Fields = std::vector<std::string>;

constexpr const char* kMax = "1.7976931348623157E308";
constexpr double kDecodeTarget = 0.25;

std::string frame(const Fields& fields) {
  std::string body;
  for (const auto& f : fields) {
    body += f;
    body.push_back('\0');
  }
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                  static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
  return out + body;
}

// What a gateway sends for an ordinary limit order, with the delta-neutral
// block that "None" brings.
Fields open_order(int id, const std::string& symbol) {
  return {"5",          std::to_string(id),
          "265598",     symbol,
          "STK",        "",
          "0",          "?",
          "",           "SMART",
          "USD",        symbol,
          "NMS",        "BUY",
          "100",        "LMT",
          "150.25",     "0.0",
          "GTC",        "",
          "DU1234567",  "O",
          "0",          "",
          "2001",       std::to_string(1518189976 + id),
          "0",          "0",
          "0",          "",
          "",           "",
          "",           "",
          "",           "",
          "",           "0",
          "",           "",
          "0",          "",
          "-1",         "0",
          "",           "",
          "",           "",
          "",           "2147483647",
          "0",          "0",
          "0",          "",
          "3",          "0",
          "0",          "",
          "0",          "0",
          "",           "0",
          "None",       "",
          "0",          "",
          "",           "",
          "?",          "0",
          "0",          "",
          "0",          "0",
          "",           "",
          "",           "",
          "",           "0",
          "0",          "0",
          "",           "",
          kMax,         "",
          "0",          "",
          "IB",         "0",
          "0",          "",
          "0",          "0",
          "Submitted",  kMax,
          kMax,         kMax,
          kMax,         kMax,
          kMax,         "",
          "",           "",
          kMax,         kMax,
          kMax,         "",
          "",           "0",
          "0",          "0",
          "None",       kMax,
          kMax,         kMax,
          kMax,         kMax,
          kMax,         "0",
          "",           "",
          "",           "0.0",
          "1",          "0",
          "0",          "0",
          "2147483647", "2147483647",
          "0",          "2147483647",
          "2147483647", kMax,
          kMax,         kMax};
}

struct Recording {
  std::string bytes;
  std::size_t messages = 0;
};

// About 1 MB: per order its openOrder and orderStatus, a position row and
// three account summary rows.
const Recording& recording() {
  static const Recording r = [] {
    Recording out;
    const char* symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA", "BRK B"};
    for (int i = 0; out.bytes.size() < 1'000'000; ++i) {
      const std::string symbol = symbols[i % 8];
      out.bytes += frame(open_order(i + 1, symbol));
      out.bytes += frame({"3", std::to_string(i + 1), "Submitted", "0", "100", "0",
                          std::to_string(1518189976 + i), "0", "0", "2001", "", "0"});
      out.bytes +=
          frame({"61", "3", "DU1234567", std::to_string(265598 + i), symbol, "STK", "", "0.0", "",
                 "", "NASDAQ", "USD", symbol, "NMS", std::to_string(10 + i % 90), "150.5"});
      for (const char* tag : {"NetLiquidation", "BuyingPower", "AvailableFunds"})
        out.bytes +=
            frame({"63", "1", "3", "DU1234567", tag, std::to_string(100000 + i) + ".25", "USD"});
      out.messages += 6;
    }
    return out;
  }();
  return r;
}

void set_rates(benchmark::State& state, const Recording& r) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * r.messages));
}

void BM_SplitReference(benchmark::State& state) {
  const Recording& r = recording();
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    wire::FrameCutter cutter;
    cutter.feed(r.bytes);
    std::string_view payload;
    std::size_t total = 0;
    while (cutter.next(payload) == wire::FrameCutter::Status::Frame) {
      wire::split_fields(payload, fields);
      total += fields.size();
    }
    benchmark::DoNotOptimize(total);
  }
  set_rates(state, r);
}

void BM_Decode(benchmark::State& state) {
  const Recording& r = recording();
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    wire::FrameCutter cutter;
    cutter.feed(r.bytes);
    std::string_view payload;
    std::size_t decoded = 0;
    while (cutter.next(payload) == wire::FrameCutter::Status::Frame) {
      wire::split_fields(payload, fields);
      wire::Message message = wire::decode(fields, 176);
      decoded += message.index() > 2 ? 1 : 0;  // neither skipped nor undecodable
      benchmark::DoNotOptimize(message);
    }
    if (decoded != r.messages) {
      state.SkipWithError("a recorded message did not decode");
      return;
    }
  }
  set_rates(state, r);
  state.counters["target"] = kDecodeTarget;
}

BENCHMARK(BM_SplitReference)->Name("tws_stream/reference");
BENCHMARK(BM_Decode)->Name("tws_stream/decode");

}  // namespace
}  // namespace tws::bench

BENCHMARK_MAIN();
