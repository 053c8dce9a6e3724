#include "dxtrade/suggest.hpp"

#include "dxtrade/messages.hpp"

namespace vexmoor::dxtrade {
namespace {

constexpr json::Field<DxTradeSuggest> kSuggestFields[] = {
    {"id", json::field_plain<&DxTradeSuggest::id>},
    {"name", json::field_plain<&DxTradeSuggest::name>},
    {"description", json::field_plain<&DxTradeSuggest::description>},
    {"type", json::field_plain<&DxTradeSuggest::type>},
};
constexpr json::RecordLayout<DxTradeSuggest> kSuggest{"DxTradeSuggest", kSuggestFields, true};

constexpr json::Field<SuggestResponse> kResponseFields[] = {
    {"suggests", json::field_plain<&SuggestResponse::suggests>, json::Presence::defaulted},
};
constexpr json::RecordLayout<SuggestResponse> kResponse{"SuggestResponse", kResponseFields, true};

}  // namespace

json::Status read_value(json::Element value, DxTradeSuggest& out) {
  return json::read_record(value, kSuggest, out);
}

json::Status read_value(json::Element value, SuggestResponse& out) {
  return json::read_record(value, kResponse, out);
}

SymbolSuggest to_symbol_suggest(const DxTradeSuggest& suggest) {
  SymbolSuggest out;
  if (suggest.id) out.id = value_to_string(*suggest.id);
  out.name = suggest.name;
  out.description = suggest.description;
  out.symbol_type = suggest.type;
  return out;
}

}  // namespace vexmoor::dxtrade
