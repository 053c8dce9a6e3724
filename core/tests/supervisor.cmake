# The session supervisor against scripted connects and streams.
vexmoor_add_gtest(supervisor_test SOURCES supervisor_test.cpp LIBS vexmoor_supervisor vexmoor_testsupport_broker fmt::fmt
                  LABELS threads)
vexmoor_add_gtest(supervisor_items_test SOURCES supervisor_items_test.cpp LIBS vexmoor_supervisor fmt::fmt
                  LABELS threads)
