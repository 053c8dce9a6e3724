#include "sample_json.hpp"

#include <cstdint>
#include <random>

#include <fmt/format.h>

namespace vexmoor::bench {
namespace {

constexpr const char* kSymbols[] = {"AAPL",    "MSFT", "EUR/USD", "GBP/JPY",
                                    "XAU/USD", "TSLA", "US500"};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  std::int64_t integer(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(high - low + 1));
  }
  double price() { return static_cast<double>(integer(100, 5000000)) / 100.0; }
  const char* symbol() { return kSymbols[random_() % std::size(kSymbols)]; }

 private:
  std::mt19937_64 random_;
};

// Appends `"key":value,` only sometimes, as optional fields come and go.
void maybe(std::string& out, Generator& g, int percent, std::string_view key,
           const std::string& value) {
  if (g.chance(percent)) out += fmt::format("\"{}\":{},", key, value);
}

std::string leg_json(Generator& g, const char* symbol) {
  std::string out = "{";
  out += fmt::format("\"instrument\":\"{}\",\"positionEffect\":\"{}\",", symbol,
                     g.chance(70) ? "OPEN" : "CLOSE");
  maybe(out, g, 80, "price", fmt::format("{}", g.price()));
  out += fmt::format("\"legRatio\":1,\"quantity\":{},\"filledQuantity\":{},", g.integer(1, 500),
                     g.integer(0, 100));
  maybe(out, g, 70, "remainingQuantity", fmt::format("{}", g.integer(0, 400)));
  out +=
      fmt::format("\"averagePrice\":{}}}", g.chance(30) ? "\"NaN\"" : fmt::format("{}", g.price()));
  return out;
}

std::string order_json(Generator& g, std::size_t index) {
  const char* symbol = g.symbol();
  const std::int64_t created = 1700000000000 + g.integer(0, 90000000);
  std::string out = "{";
  out += fmt::format("\"account\":\"default:D{}\",", 100000 + index % 7);
  out += g.chance(50) ? fmt::format("\"orderId\":{},", 500000000 + index)
                      : fmt::format("\"orderId\":\"{}\",", 500000000 + index);
  out += fmt::format("\"orderCode\":\"OC-{}\",\"version\":{},", index, g.integer(1, 9));
  maybe(out, g, 60, "clientOrderId", fmt::format("\"dx-{:08x}\"", g.integer(0, 0xFFFFFFF)));
  out += fmt::format("\"actionCode\":\"NEW\",\"legCount\":1,\"type\":\"{}\",",
                     g.chance(50) ? "LIMIT" : "MARKET");
  maybe(out, g, 50, "instrument", fmt::format("\"{}\"", symbol));
  out += fmt::format("\"status\":\"{}\",\"finalStatus\":{},",
                     g.chance(60) ? "WORKING" : "COMPLETED", g.chance(40) ? "true" : "false");
  maybe(out, g, 40, "side", g.chance(50) ? "\"BUY\"" : "\"SELL\"");
  out += "\"legs\":[";
  out += leg_json(g, symbol);
  if (g.chance(10)) {
    out += ',';
    out += leg_json(g, symbol);
  }
  out += "],";
  out += fmt::format("\"orderChainId\":{},", 900000000 + index);
  out += fmt::format("\"quantity\":{},", g.chance(50) ? g.integer(1, 500) : -g.integer(1, 500));
  maybe(out, g, 60, "limitPrice", fmt::format("{}", g.price()));
  out += fmt::format("\"averagePrice\":{},\"filledQuantity\":0,\"remainingQuantity\":{},",
                     g.chance(50) ? "\"NaN\"" : fmt::format("{}", g.price()), g.integer(1, 500));
  out += fmt::format("\"timeInForce\":\"{}\",", g.chance(70) ? "GTC" : "DAY");
  out += fmt::format("\"instruments\":{{\"{}\":{{\"id\":{},\"type\":\"STOCK\"}}}},", symbol,
                     g.integer(1000, 99999));
  out +=
      fmt::format("\"createdTime\":{},\"modifiedTime\":{}", created, created + g.integer(0, 5000));
  if (g.chance(30)) out += fmt::format(",\"lastFillTime\":{}", created + g.integer(0, 9000));
  out += "}";
  return out;
}

std::string position_json(Generator& g, std::size_t index) {
  std::string out = "{";
  out +=
      fmt::format("\"uid\":\"pos-{}\",\"accountId\":\"default:D{}\",", index, 100000 + index % 7);
  out += fmt::format("\"positionKey\":{{\"instrumentId\":{},\"positionCode\":\"PC{}\"}},",
                     g.integer(1000, 99999), index);
  out += fmt::format("\"quantity\":{},\"cost\":{},\"costBasis\":{},\"openCost\":{},",
                     g.integer(-500, 500), g.price(), g.price(), g.price());
  maybe(out, g, 70, "marginRate",
        fmt::format("{}", static_cast<double>(g.integer(1, 100)) / 100.0));
  out += fmt::format("\"time\":{},\"modifiedTime\":{},", 1700000000000 + g.integer(0, 9000000),
                     1700000000000 + g.integer(0, 9000000));
  out += fmt::format("\"userLogin\":\"trader{}\",", index % 13);
  maybe(out, g, 30, "takeProfit", fmt::format("{{\"price\":{},\"orderId\":{}}}", g.price(), index));
  maybe(out, g, 30, "stopLoss", fmt::format("{{\"price\":{},\"orderId\":{}}}", g.price(), index));
  out +=
      g.chance(40) ? fmt::format("\"symbol\":\"{}\"", g.symbol()) : std::string("\"symbol\":null");
  out += "}";
  return out;
}

std::string instrument_json(Generator& g, std::size_t index) {
  std::string out = "{";
  out += fmt::format(
      "\"id\":{},\"symbol\":\"SYM{}\",\"description\":\"Instrument number {} of the "
      "generated list\",\"type\":\"{}\",",
      10000 + index, index, index, g.chance(50) ? "STOCK" : "FOREX");
  maybe(out, g, 50, "subtype", "\"COMMON\"");
  out += fmt::format("\"currency\":\"USD\",\"currencyPrecision\":2,\"precision\":{},",
                     g.integer(2, 5));
  out += "\"pipsSize\":0.0001,\"quantityIncrement\":1,\"quantityPrecision\":0,";
  out += fmt::format("\"priceIncrement\":0.01,\"lotSize\":{},\"multiplier\":1,\"open\":{},",
                     g.chance(50) ? 1 : 100000, g.chance(80) ? "true" : "false");
  maybe(out, g, 60, "tradingHours", "\"Mon-Fri 09:30-16:00 America/New_York\"");
  out += "\"additionalFields\":{";
  const auto fields = g.integer(1, 5);
  for (std::int64_t k = 0; k < fields; ++k) {
    if (k > 0) out += ',';
    out += fmt::format("\"field{}\":\"value {} of {}\"", k, k, index);
  }
  out += "}}";
  return out;
}

template <class MakeOne>
std::string array_of(std::size_t count, std::uint64_t seed, MakeOne make_one) {
  Generator g(seed);
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += make_one(g, i);
  }
  out += "]";
  return out;
}

}  // namespace

std::string orders_json(std::size_t count) { return array_of(count, 1, order_json); }
std::string positions_json(std::size_t count) { return array_of(count, 2, position_json); }
std::string instruments_json(std::size_t count) { return array_of(count, 3, instrument_json); }

}  // namespace vexmoor::bench
