#include "lookup_format.hpp"

#include <map>
#include <optional>

#include <fmt/format.h>

#include "report_format.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string safe_or_missing(const std::optional<std::string>& text) {
  return text ? terminal_safe(*text) : std::string("?");
}

std::string without_trailing_blanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void text_line(std::string& out, const char* name, const std::optional<std::string>& value) {
  if (value) out += fmt::format("{}: {}\n", name, terminal_safe(*value));
}

template <class Number>
void number_line(std::string& out, const char* name, const std::optional<Number>& value) {
  if (value) out += fmt::format("{}: {}\n", name, *value);
}

}  // namespace

std::string search_text(const std::vector<SymbolSuggest>& hits) {
  if (hits.empty()) return "No matches.\n";
  std::string out =
      fmt::format("{} {} {}\n", align_left("Symbol", 16), align_left("Type", 12), "Description");
  for (const SymbolSuggest& hit : hits) {
    const std::string symbol = safe_or_missing(hit.name ? hit.name : hit.id);
    out += without_trailing_blanks(fmt::format(
               "{} {} {}", align_left(symbol, 16), align_left(safe_or_missing(hit.symbol_type), 12),
               hit.description ? terminal_safe(*hit.description) : "")) +
           "\n";
  }
  return out;
}

std::string instrument_text(const Instrument& instrument) {
  std::string out;
  text_line(out, "Id", instrument.id);
  text_line(out, "Symbol", instrument.symbol);
  text_line(out, "Description", instrument.description);
  text_line(out, "Type", instrument.instrument_type);
  text_line(out, "Subtype", instrument.subtype);
  text_line(out, "Currency", instrument.currency);
  number_line(out, "Currency precision", instrument.currency_precision);
  number_line(out, "Precision", instrument.precision);
  number_line(out, "Pips size", instrument.pips_size);
  number_line(out, "Quantity increment", instrument.quantity_increment);
  number_line(out, "Quantity precision", instrument.quantity_precision);
  number_line(out, "Price increment", instrument.price_increment);
  number_line(out, "Lot size", instrument.lot_size);
  number_line(out, "Multiplier", instrument.multiplier);
  if (instrument.open) out += fmt::format("Open: {}\n", *instrument.open ? "yes" : "no");
  text_line(out, "Trading hours", instrument.trading_hours);
  if (instrument.additional_fields) {
    for (const auto& [name, value] : *instrument.additional_fields) {
      out += terminal_safe(fmt::format("{}: {}", name, value)) + "\n";
    }
  }
  return out;
}

}  // namespace vexmoor::cli
