# The commands beside the reports: trading, lookups, the JSON forms of the
# reports, and the parser's help for slips on the command line.
target_sources(vexmoor_cli PRIVATE
  src/command_suggest.cpp
  src/confirm.cpp
  src/flatten_format.cpp
  src/lookup_format.cpp
  src/lookups.cpp
  src/order_stream.cpp
  src/reports_json.cpp
  src/trading.cpp
  src/trading_format.cpp
)
