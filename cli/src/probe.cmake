# The history probe's time window needs the IANA time-zone database.
target_sources(vexmoor_cli PRIVATE src/history_window.cpp)
target_link_libraries(vexmoor_cli PRIVATE date::date-tz)
