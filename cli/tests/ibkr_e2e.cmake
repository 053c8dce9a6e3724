# vexmoor-cli with broker_type "ibkr" against tws-sim.
vexmoor_add_gtest(ibkr_e2e_test
  SOURCES ibkr_e2e_test.cpp
  LIBS vexmoor_testsupport fmt::fmt)
add_dependencies(ibkr_e2e_test vexmoor-cli tws-sim)
