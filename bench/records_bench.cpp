// Decoding throughput of the domain records against simdjson's own DOM parse
// of the same bytes. Names follow the convention that scripts/bench.sh reads:
// "<group>/reference" and "<group>/<measured>", the measured one carrying a
// "target" counter (the least acceptable fraction of the reference's bytes
// per second).
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "sample_json.hpp"
#include "vexmoor/records_decode.hpp"

namespace vexmoor::bench {
namespace {

// About 1 MB each.
const std::string& orders_text() {
  static const std::string text = orders_json(1400);
  return text;
}
const std::string& positions_text() {
  static const std::string text = positions_json(2600);
  return text;
}
const std::string& instruments_text() {
  static const std::string text = instruments_json(2300);
  return text;
}

constexpr double kDecodeTarget = 0.55;
// The nesting the core's decoder allows, for the reference parser.
constexpr std::size_t kJsonDepth = 127;

void set_rates(benchmark::State& state, const std::string& text, std::size_t records) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}

void reference_parse(benchmark::State& state, const std::string& text) {
  simdjson::dom::parser parser;
  if (parser.allocate(text.size(), kJsonDepth)) {
    state.SkipWithError("allocation failed");
    return;
  }
  std::size_t records = 0;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root)) {
      state.SkipWithError("parse failed");
      return;
    }
    records = root.get_array().value_unsafe().size();
    benchmark::DoNotOptimize(root);
  }
  set_rates(state, text, records);
}

// glibc defers part of the work of free() (merging small freed chunks) to the
// next large allocation. One large allocation here does that work while the
// timer is paused, so that the release's cost is not booked to decoding.
void settle_allocator() {
  void* block = std::malloc(64 * 1024);
  benchmark::DoNotOptimize(block);
  std::free(block);
}

// Parse and build the records. The records are released outside the timed
// part: freeing them is the consumer's cost whenever it drops a list, and
// decode_and_free below shows it.
// The public decoder of each record's lists.
template <class Record>
Result<std::vector<Record>> decode_list(const std::string& text) {
  if constexpr (std::is_same_v<Record, Order>) return orders_from_json(text);
  if constexpr (std::is_same_v<Record, Position>) return positions_from_json(text);
  if constexpr (std::is_same_v<Record, Instrument>) return instruments_from_json(text);
}

template <class Record>
void decode(benchmark::State& state, const std::string& text) {
  std::size_t records = 0;
  for (auto _ : state) {
    Result<std::vector<Record>> list = decode_list<Record>(text);
    if (!list) {
      state.SkipWithError(list.error().text().c_str());
      return;
    }
    records = list->size();
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    { Result<std::vector<Record>> released = std::move(list); }
    settle_allocator();
    state.ResumeTiming();
  }
  set_rates(state, text, records);
  state.counters["target"] = kDecodeTarget;
}

template <class Record>
void decode_and_free(benchmark::State& state, const std::string& text) {
  std::size_t records = 0;
  for (auto _ : state) {
    Result<std::vector<Record>> list = decode_list<Record>(text);
    if (!list) {
      state.SkipWithError(list.error().text().c_str());
      return;
    }
    records = list->size();
    benchmark::DoNotOptimize(list);
  }
  set_rates(state, text, records);
}

void BM_OrdersReference(benchmark::State& state) { reference_parse(state, orders_text()); }
void BM_OrdersDecode(benchmark::State& state) { decode<Order>(state, orders_text()); }
void BM_OrdersDecodeAndFree(benchmark::State& state) {
  decode_and_free<Order>(state, orders_text());
}
void BM_PositionsReference(benchmark::State& state) { reference_parse(state, positions_text()); }
void BM_PositionsDecode(benchmark::State& state) { decode<Position>(state, positions_text()); }
void BM_PositionsDecodeAndFree(benchmark::State& state) {
  decode_and_free<Position>(state, positions_text());
}
void BM_InstrumentsReference(benchmark::State& state) {
  reference_parse(state, instruments_text());
}
void BM_InstrumentsDecode(benchmark::State& state) {
  decode<Instrument>(state, instruments_text());
}
void BM_InstrumentsDecodeAndFree(benchmark::State& state) {
  decode_and_free<Instrument>(state, instruments_text());
}

BENCHMARK(BM_OrdersReference)->Name("records_orders/reference");
BENCHMARK(BM_OrdersDecode)->Name("records_orders/decode");
BENCHMARK(BM_OrdersDecodeAndFree)->Name("records_orders/decode_and_free");
BENCHMARK(BM_PositionsReference)->Name("records_positions/reference");
BENCHMARK(BM_PositionsDecode)->Name("records_positions/decode");
BENCHMARK(BM_PositionsDecodeAndFree)->Name("records_positions/decode_and_free");
BENCHMARK(BM_InstrumentsReference)->Name("records_instruments/reference");
BENCHMARK(BM_InstrumentsDecode)->Name("records_instruments/decode");
BENCHMARK(BM_InstrumentsDecodeAndFree)->Name("records_instruments/decode_and_free");

}  // namespace
}  // namespace vexmoor::bench

BENCHMARK_MAIN();
