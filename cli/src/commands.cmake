# The commands beside the reports: trading, lookups, the JSON forms of the
# reports, fills and P&L, and the parser's help for slips on the command line.
target_sources(vexmoor_cli PRIVATE
  src/command_suggest.cpp
  src/confirm.cpp
  src/csv.cpp
  src/failure_output.cpp
  src/flatten_command.cpp
  src/flatten_format.cpp
  src/lookup_format.cpp
  src/lookups.cpp
  src/guard_command.cpp
  src/guard_format.cpp
  src/reports_json.cpp
  src/risk_command.cpp
  src/risk_format.cpp
  src/since_date.cpp
  src/today.cpp
  src/today_format.cpp
  src/journal_command.cpp
  src/journal_format.cpp
  src/order_run.cpp
  src/trading.cpp
  src/trading_format.cpp
)
