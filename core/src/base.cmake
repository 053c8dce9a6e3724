add_library(vexmoor_base
  src/error.cpp
  src/log.cpp
  src/utf8.cpp
  src/text.cpp
  src/nearest_word.cpp
  src/config_unknown_keys.cpp
  src/config.cpp
  src/config_decode.cpp
  src/config_risk.cpp
  src/config_file.cpp
  src/toml_writer.cpp
  src/credentials_login.cpp
  src/credentials_secret_service.cpp
  src/secret_service_library.cpp
)
target_include_directories(vexmoor_base
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
# libsecret's headers only: the library is loaded when the credential store
# is first used (secret_service_library.cpp), not at start-up.
target_include_directories(vexmoor_base SYSTEM PRIVATE ${SECRET_INCLUDE_DIRS})
target_link_libraries(vexmoor_base PUBLIC fmt::fmt
                                   PRIVATE tomlplusplus::tomlplusplus date::date-tz ${CMAKE_DL_LIBS})
