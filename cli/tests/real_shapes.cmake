# vexmoor-cli against the simulators' real-shaped scenarios
# (sim/scenarios/dxtrade-real.json, sim/scenarios/ibkr-real.json).
vexmoor_add_gtest(dxtrade_real_e2e_test SOURCES dxtrade_real_e2e_test.cpp
                  LIBS vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt KEYRING)
add_dependencies(dxtrade_real_e2e_test vexmoor-cli dxtrade-sim)
vexmoor_add_gtest(ibkr_real_e2e_test SOURCES ibkr_real_e2e_test.cpp
                  LIBS vexmoor_testsupport nlohmann_json::nlohmann_json fmt::fmt)
add_dependencies(ibkr_real_e2e_test vexmoor-cli tws-sim)
