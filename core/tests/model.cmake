# Records, their JSON forms, the decoding toolkit, the event channel and the
# application state.
foreach(test json_decode_test json_elements_test records_test state_test state_traces_test channel_test event_channel_test broker_test
             fills_test)
  set(labels)
  if(test MATCHES "^(channel|broker)_test$")
    set(labels LABELS threads)  # senders and receivers on threads of their own
  endif()
  vexmoor_add_gtest(${test} SOURCES ${test}.cpp LIBS vexmoor_model ${labels})
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/core)
endforeach()
# The handle's fallbacks and the stream's owner, on the shared fake broker.
target_link_libraries(broker_test PRIVATE vexmoor_testsupport_broker)
# The traces of a child run of the test program, with and without VEXMOOR_DEBUG.
target_link_libraries(state_traces_test PRIVATE vexmoor_testsupport)
# The log sink, with the state's traces and the configuration's warnings.
vexmoor_add_gtest(log_test SOURCES log_test.cpp LIBS vexmoor_model vexmoor_testsupport fmt::fmt LABELS threads)
