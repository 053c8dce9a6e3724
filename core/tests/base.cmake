vexmoor_add_gtest(error_test SOURCES error_test.cpp LIBS vexmoor_base)
target_include_directories(error_test PRIVATE ${PROJECT_SOURCE_DIR}/core)

set(config_test_libs vexmoor_base vexmoor_testsupport)
vexmoor_add_gtest(config_load_test SOURCES config_load_test.cpp LIBS ${config_test_libs})
target_compile_definitions(config_load_test PRIVATE
  VEXMOOR_EXAMPLE_CONFIG="${PROJECT_SOURCE_DIR}/config.example.toml")
vexmoor_add_gtest(config_writer_test SOURCES config_writer_test.cpp LIBS ${config_test_libs})
target_include_directories(config_writer_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
vexmoor_add_gtest(config_migration_test SOURCES config_migration_test.cpp LIBS ${config_test_libs})
vexmoor_add_gtest(config_file_test SOURCES config_file_test.cpp LIBS ${config_test_libs})
target_include_directories(config_file_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
vexmoor_add_gtest(config_keyring_test SOURCES config_keyring_test.cpp LIBS ${config_test_libs}
                  KEYRING)
vexmoor_add_gtest(config_keyring_unavailable_test SOURCES config_keyring_unavailable_test.cpp
                  LIBS ${config_test_libs})
vexmoor_add_gtest(config_login_test SOURCES config_login_test.cpp LIBS ${config_test_libs})
vexmoor_add_gtest(terminal_text_test SOURCES terminal_text_test.cpp LIBS vexmoor_base)
vexmoor_add_gtest(config_unknown_keys_test SOURCES config_unknown_keys_test.cpp LIBS vexmoor_base)
target_include_directories(config_unknown_keys_test PRIVATE ${PROJECT_SOURCE_DIR}/core)
target_compile_definitions(config_unknown_keys_test PRIVATE
  VEXMOOR_EXAMPLE_CONFIG="${PROJECT_SOURCE_DIR}/config.example.toml")
vexmoor_add_gtest(utf8_test SOURCES utf8_test.cpp LIBS vexmoor_base)
