add_library(vexmoor_base
  src/error.cpp
  src/text.cpp
  src/config.cpp
  src/config_decode.cpp
  src/config_file.cpp
  src/toml_writer.cpp
  src/credentials_login.cpp
  src/credentials_secret_service.cpp
)
target_include_directories(vexmoor_base
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vexmoor_base PUBLIC fmt::fmt
                                   PRIVATE tomlplusplus::tomlplusplus PkgConfig::SECRET)
