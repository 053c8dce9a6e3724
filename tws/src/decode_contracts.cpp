// contractData and symbolSamples.
#include "decode_internal.hpp"

namespace tws::wire::detail {

namespace {

using Fields = std::span<const std::string_view>;

// "a;b;;c" -> {"a", "b", "c"}
std::vector<std::string> split_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) entries.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

}  // namespace

Message decode_contract_data(Fields fields, int sv) {
  FieldReader r(fields);
  // From 164 there is no message version; the layout is that of version 8.
  const std::int32_t v = sv < 164 ? r.int32() : 8;
  const std::size_t request_id_index = r.position();
  ContractDetails m;
  if (v >= 3) m.request_id = r.int32();
  Contract& c = m.contract;
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.decimal();
  c.right = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  m.market_name = r.text();
  c.trading_class = r.text();
  c.con_id = r.int32();
  m.min_tick = r.decimal();
  if (sv >= 110 && sv < 164) r.skip();  // mdSizeMultiplier
  c.multiplier = r.text();
  r.skip(2);             // orderTypes, validExchanges
  if (v >= 2) r.skip();  // priceMagnifier
  if (v >= 4) r.skip();  // underConId
  if (v >= 5) {
    m.long_name = sv >= 153 ? decode_unicode_escapes(r.view()) : r.text();
    c.primary_exchange = r.text();
  }
  if (v >= 6) {
    r.skip();  // contractMonth
    m.industry = r.text();
    m.category = r.text();
    m.subcategory = r.text();
    m.time_zone_id = r.text();
    m.trading_hours = split_entries(r.view());
    m.liquid_hours = split_entries(r.view());
  }
  if (v >= 8) r.skip(2);  // evRule, evMultiplier
  if (v >= 7) {
    const std::int32_t count = r.int32();  // secIdList
    if (count < 0) {
      r.mark_bad("a count is negative");
    } else if (r.require(2 * static_cast<std::size_t>(count))) {
      r.skip(2 * static_cast<std::size_t>(count));
    }
  }
  if (sv >= 121) r.skip();   // aggGroup
  if (sv >= 122) r.skip(2);  // underSymbol, underSecType
  if (sv >= 126) r.skip();   // marketRuleIds
  if (sv >= 134) r.skip();   // realExpirationDate
  if (sv >= 152) m.stock_type = r.text();
  if (sv == 163) r.skip();   // sizeMinTick
  if (sv >= 164) r.skip(3);  // minSize, sizeIncrement, suggestedSizeIncrement
  const auto request_id = v >= 3 ? request_id_at(fields, request_id_index) : std::nullopt;
  return finish(r, kInContractData, std::move(m), request_id);
}

Message decode_symbol_samples(Fields fields, int sv) {
  FieldReader r(fields);
  SymbolSamples m;
  m.request_id = r.int32();
  const std::int32_t count = r.int32();
  // Each entry has at least six fields (eight with the description).
  const std::size_t min_width = sv >= 176 ? 8 : 6;
  if (count < 0) {
    r.mark_bad("a count is negative");
  } else if (r.require(static_cast<std::size_t>(count) * min_width)) {
    m.descriptions.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count && r.ok(); ++i) {
      ContractDescription d;
      d.con_id = r.int32();
      d.symbol = r.text();
      d.sec_type = r.text();
      d.primary_exchange = r.text();
      d.currency = r.text();
      const std::int32_t derivatives = r.int32();
      if (derivatives < 0) {
        r.mark_bad("a count is negative");
      } else if (r.require(static_cast<std::size_t>(derivatives))) {
        d.derivative_sec_types.reserve(static_cast<std::size_t>(derivatives));
        for (std::int32_t k = 0; k < derivatives; ++k) d.derivative_sec_types.push_back(r.text());
      }
      if (sv >= 176) {
        d.description = r.text();
        d.issuer_id = r.text();
      }
      m.descriptions.push_back(std::move(d));
    }
  }
  return finish(r, kInSymbolSamples, std::move(m), request_id_at(fields, 1));
}

}  // namespace tws::wire::detail
