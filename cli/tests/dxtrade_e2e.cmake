# vexmoor-cli against dxtrade-sim with the real keyring.
vexmoor_add_gtest(dxtrade_e2e_test SOURCES dxtrade_e2e_test.cpp LIBS vexmoor_testsupport
                  KEYRING)
target_link_libraries(dxtrade_e2e_test PRIVATE nlohmann_json::nlohmann_json)
add_dependencies(dxtrade_e2e_test vexmoor-cli dxtrade-sim)
