// The answers to reqMktData: ticks, the request's parameters, its data type
// and the end of a snapshot.
#include <limits>

#include "decode_internal.hpp"

namespace tws::wire::detail {

namespace {

using Fields = std::span<const std::string_view>;

// Attribute bits of tickPrice; the later two exist from the server versions
// that brought them.
constexpr std::int32_t kCanAutoExecute = 1;
constexpr std::int32_t kPastLimit = 2;
constexpr std::int32_t kPreOpen = 4;
constexpr int kVersionPastLimit = 109;
constexpr int kVersionPreOpen = 132;

}  // namespace

Message decode_tick_price(Fields fields, int sv) {
  FieldReader r(fields);
  const std::int32_t version = r.int32();
  TickPrice m;
  m.request_id = r.int32();
  m.tick_type = r.int32();
  m.price = r.decimal();
  m.size = version >= 2 ? r.quantity() : std::numeric_limits<double>::quiet_NaN();
  if (version >= 3) {
    const std::int32_t mask = r.int32();
    m.can_auto_execute = (mask & kCanAutoExecute) != 0;
    m.past_limit = sv >= kVersionPastLimit && (mask & kPastLimit) != 0;
    m.pre_open = sv >= kVersionPreOpen && (mask & kPreOpen) != 0;
  }
  return finish(r, kInTickPrice, m, request_id_at(fields, 2));
}

Message decode_tick_size(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  TickSize m;
  m.request_id = r.int32();
  m.tick_type = r.int32();
  m.size = r.quantity();
  return finish(r, kInTickSize, m, request_id_at(fields, 2));
}

Message decode_tick_string(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  TickString m;
  m.request_id = r.int32();
  m.tick_type = r.int32();
  m.value = r.text();
  return finish(r, kInTickString, std::move(m), request_id_at(fields, 2));
}

Message decode_tick_generic(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  TickGeneric m;
  m.request_id = r.int32();
  m.tick_type = r.int32();
  m.value = r.decimal();
  return finish(r, kInTickGeneric, m, request_id_at(fields, 2));
}

Message decode_tick_req_params(Fields fields) {
  FieldReader r(fields);  // no version field
  TickReqParams m;
  m.request_id = r.int32();
  m.min_tick = r.decimal();
  m.bbo_exchange = r.text();
  m.snapshot_permissions = r.int32();
  return finish(r, kInTickReqParams, std::move(m), request_id_at(fields, 1));
}

Message decode_tick_snapshot_end(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  TickSnapshotEnd m{r.int32()};
  return finish(r, kInTickSnapshotEnd, m, request_id_at(fields, 2));
}

Message decode_market_data_type(Fields fields) {
  FieldReader r(fields);
  r.skip();  // version
  MarketDataTypeReport m;
  m.request_id = r.int32();
  m.type = static_cast<MarketDataType>(r.int32());
  return finish(r, kInMarketDataType, m, request_id_at(fields, 2));
}

}  // namespace tws::wire::detail
