# Web session: login, cookies, header sets, the handle and its requests, and
# connect.
target_sources(vexmoor_dxtrade PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot_protection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cookie_jar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_orders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_reports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/order_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggest.cpp
)
target_link_libraries(vexmoor_dxtrade PUBLIC vexmoor_net_http PRIVATE PkgConfig::UUID fmt::fmt)
