// The DXtrade push-stream pipeline (frame text -> messages -> events ->
// AppState::apply) on a generated capture, against simdjson's own DOM parse
// of the same message texts. The capture is mostly QUOTE and TRADE frames
// with a few ORDERS, POSITIONS and ACCOUNT_METRICS messages, opened by the
// greeting, the accounts and one multi-megabyte INSTRUMENTS message, as a
// session's first minutes look. Names follow scripts/bench.sh: the group
// "stream" has a "reference" and a "pipeline" carrying the "target" counter.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sample_json.hpp"
#include "vexmoor/dxtrade/stream_text.hpp"
#include "vexmoor/state.hpp"

namespace vexmoor::bench {
namespace {

constexpr double kPipelineTarget = 0.45;
// The nesting the core's decoder allows, for the reference parser.
constexpr std::size_t kJsonDepth = 127;
constexpr std::size_t kQuoteFrames = 20000;
constexpr std::size_t kInstruments = 6000;  // about 3 MB in one message

struct Capture {
  std::vector<std::string> frames;
  std::vector<simdjson::padded_string> messages;  // the JSON of every message
  std::size_t message_bytes = 0;
};

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

class CaptureBuilder {
 public:
  void frame(std::initializer_list<std::string> messages) {
    std::string text;
    for (const std::string& message : messages) {
      text += fmt::format("{}|{}", utf16_length(message), message);
      capture_.messages.emplace_back(message);
      capture_.message_bytes += message.size();
    }
    add(text);
  }
  void greeting() { add("41|0f8e2c1a-5b7d-4e3f-9a6b-1c2d3e4f5a6b|0|X|"); }
  Capture take() { return std::move(capture_); }

 private:
  // Frames as the WebSocket client hands them over, with its spare capacity.
  void add(std::string_view text) {
    std::string frame;
    frame.reserve(text.size() + dxtrade::kFrameSpareBytes);
    frame.assign(text);
    capture_.frames.push_back(std::move(frame));
  }

  Capture capture_;
};

std::string envelope(std::string_view type, std::string_view account, const std::string& body) {
  return fmt::format(R"({{"type":"{}","accountId":{},"body":{}}})", type, account, body);
}

const Capture& capture() {
  static const Capture built = [] {
    std::mt19937 random(20240229);
    const auto price = [&] { return 1 + static_cast<double>(random() % 2000000) / 10000; };
    std::int64_t clock = 1700000000000;
    // Quotes and positions name instruments of the list (ids 10000 + i,
    // symbols SYMi), as the platform's do.
    std::vector<std::string> symbols;
    for (int i = 0; i < 400; ++i) symbols.push_back(fmt::format("SYM{}", i * 13));
    const auto pick = [&] { return symbols[random() % symbols.size()]; };
    const auto positions = [&](int count) {
      std::string body = "[";
      for (int p = 0; p < count; ++p) {
        body += fmt::format(
            R"({}{{"uid":"pos-{}","accountId":"D1","positionKey":{{"instrumentId":{},"positionCode":"PC{}"}},)"
            R"("quantity":{},"cost":{},"costBasis":{},"openCost":{},"time":{},"modifiedTime":{},)"
            R"("userLogin":"trader","takeProfit":null,"stopLoss":{{"price":{}}}}})",
            p ? "," : "", p, 10000 + random() % kInstruments, p, 1 + random() % 500, price(),
            price(), price(), clock, clock + 5, price());
      }
      return body + "]";
    };

    CaptureBuilder builder;
    builder.greeting();
    builder.frame({envelope(
        "ACCOUNTS", "null",
        R"({"availableAccounts":[{"id":"D1","accountCode":"D1","paperMoney":true,"cashType":"MARGIN",)"
        R"("tradeAssetTypes":["FX","CFD"],"currency":"USD"},{"id":"D2","accountCode":"D2","paperMoney":true}],)"
        R"("currentAccount":{"id":"D1","accountCode":"D1","paperMoney":true}})")});
    builder.frame({envelope("INSTRUMENTS", "null", instruments_json(kInstruments))});
    for (std::size_t i = 0; i < kQuoteFrames; ++i) {
      clock += 37;
      std::string quotes = "[";
      const int count = 1 + static_cast<int>(random() % 5);
      for (int q = 0; q < count; ++q) {
        const double bid = price();
        quotes += fmt::format(R"({}{{"symbol":"{}","bid":{},"ask":{},"markPrice":{},"date":{}}})",
                              q ? "," : "", pick(), bid, bid + 0.0002, bid + 0.0001, clock);
      }
      quotes += "]";
      if (i % 3 == 0) {
        const std::string trade = fmt::format(
            R"([{{"symbol":"{}","last":{},"volume":{},"quantity":{},"time":{},"lastDirection":1}}])",
            pick(), price(), random() % 100000, 1 + random() % 500, clock);
        builder.frame({envelope("QUOTE", "null", quotes), envelope("TRADE", "null", trade)});
      } else {
        builder.frame({envelope("QUOTE", "null", quotes)});
      }
      if (i % 500 == 250) {
        builder.frame({envelope("ORDERS", "\"D1\"", orders_json(8)),
                       envelope("POSITIONS", "\"D1\"", positions(12))});
      }
      if (i % 200 == 100) {
        builder.frame({envelope(
            "ACCOUNT_METRICS", "\"D1\"",
            fmt::format(
                R"({{"allMetrics":{{"availableFunds":{},"openPl":{},"equity":{},)"
                R"("stockBuyingPower":{},"dayClosedPl":1.5,"dayNetPl":2.5,"dayOpenPl":1}}}})",
                price() * 1000, price() - 100, price() * 1000, price() * 4000))});
      }
    }
    return builder.take();
  }();
  return built;
}

void set_rates(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture().message_bytes));
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * capture().messages.size()));
}

void BM_Reference(benchmark::State& state) {
  simdjson::dom::parser parser;
  if (parser.allocate(std::size_t{8} << 20, kJsonDepth)) {
    state.SkipWithError("allocation failed");
    return;
  }
  for (auto _ : state) {
    for (const simdjson::padded_string& message : capture().messages) {
      simdjson::dom::element root;
      if (parser.parse(message).get(root)) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(root);
    }
  }
  set_rates(state);
}

void BM_Pipeline(benchmark::State& state) {
  std::size_t quotes = 0;
  for (auto _ : state) {
    AppState app;
    for (const std::string& text : capture().frames) dxtrade::apply_frame(app, text);
    quotes = app.quotes.size();
    benchmark::DoNotOptimize(app);
  }
  if (quotes == 0) state.SkipWithError("no quote reached the state");
  set_rates(state);
  state.counters["target"] = kPipelineTarget;
}

// The pipeline's first stages alone, to see where its time goes.
void BM_DecodeOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : capture().frames) {
      benchmark::DoNotOptimize(dxtrade::decoded_message_count(text));
    }
  }
  set_rates(state);
}

void BM_EventsOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : capture().frames) {
      benchmark::DoNotOptimize(dxtrade::frame_events(text));
    }
  }
  set_rates(state);
}

BENCHMARK(BM_Reference)->Name("stream/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->Name("stream_stages/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsOnly)->Name("stream_stages/events")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pipeline)->Name("stream/pipeline")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexmoor::bench

BENCHMARK_MAIN();
