# The live commands: watch and quote.
target_sources(vexmoor_cli PRIVATE
  src/quote.cpp
  src/quote_table.cpp
  src/stop_signals.cpp
  src/watch.cpp
  src/watch_lines.cpp
)
