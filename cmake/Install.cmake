# What `cmake --install` puts under the prefix: the program, its manual page,
# its bash completion, and the example configuration with the README and the
# copyright file (component `vexmoor`); and the core library for other
# programs: its public headers, its libraries, a CMake package and a
# pkg-config file (component `dev`, the Debian package libvexmoor-dev).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vexmoor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vexmoor)
# The manual page is installed compressed, as Debian's policy asks; -n
# leaves the name and time out, so that each build gives the same bytes.
find_program(VEXMOOR_GZIP gzip REQUIRED)
set(vexmoor_man_page ${CMAKE_CURRENT_BINARY_DIR}/vexmoor-cli.1.gz)
add_custom_command(OUTPUT ${vexmoor_man_page}
                   COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${VEXMOOR_GZIP}
                           ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.1 ${vexmoor_man_page}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.1
                   COMMENT "Compressing the manual page"
                   VERBATIM)
add_custom_target(vexmoor_man_page ALL DEPENDS ${vexmoor_man_page})
# The program's target brings the page along, for builds of that one target
# (scripts/package.sh).
add_dependencies(vexmoor-cli vexmoor_man_page)
install(FILES ${vexmoor_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vexmoor)
install(FILES ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME vexmoor-cli COMPONENT vexmoor)
# DOCDIR would be share/doc/vexmoor as well, but only when the project keeps
# its name; the README and the manual page name this folder.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/config.example.toml
              ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vexmoor COMPONENT vexmoor)

# The core library. Its public names are vexmoor::core (everything the core
# has) and vexmoor::tws (the TWS API client alone); the same names work inside
# this build, so that examples/ builds the same way in the tree and out of it.
# The layers are separate libraries, installed and exported because a static
# vexmoor::core links them all.
add_library(vexmoor::core ALIAS vexmoor_core)
add_library(vexmoor::tws ALIAS vexmoor_tws)
set_target_properties(vexmoor_core PROPERTIES EXPORT_NAME core)
set_target_properties(vexmoor_tws PROPERTIES EXPORT_NAME tws)
# The public headers are C++20.
target_compile_features(vexmoor_core INTERFACE cxx_std_20)
target_compile_features(vexmoor_tws PUBLIC cxx_std_20)

# In link order: each library before those it uses.
set(vexmoor_compiled_libraries vexmoor_supervisor vexmoor_trading vexmoor_dxtrade vexmoor_ibkr vexmoor_tws
                               vexmoor_net_ws vexmoor_net_http vexmoor_curl_on_demand vexmoor_model vexmoor_base)
set_target_properties(${vexmoor_compiled_libraries} PROPERTIES VERSION ${PROJECT_VERSION}
                                                               SOVERSION ${PROJECT_VERSION_MAJOR})
if(BUILD_SHARED_LIBS)
  # libcurl's stand-ins stay a static library inside libvexmoor_net_http.so,
  # not exported from it: a program that links libcurl itself gets libcurl's.
  set_target_properties(vexmoor_curl_on_demand PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(vexmoor_net_http PRIVATE LINKER:--exclude-libs,$<TARGET_FILE_NAME:vexmoor_curl_on_demand>)
  # Installed under any prefix, the program finds the libraries, and each
  # library the ones it needs (a run path is not searched for the needs of
  # the libraries it finds).
  set_target_properties(vexmoor-cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(${vexmoor_compiled_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# Builds every library installed (scripts/package.sh builds only what it packs).
add_custom_target(vexmoor_libraries)
add_dependencies(vexmoor_libraries ${vexmoor_compiled_libraries})

install(TARGETS ${vexmoor_compiled_libraries} vexmoor_core
        EXPORT vexmoorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT vexmoor NAMELINK_COMPONENT dev)
# Debian wants each package's copyright file in its own documentation folder.
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvexmoor-dev
        COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/include/vexmoor ${PROJECT_SOURCE_DIR}/tws/include/tws
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.hpp")

set(vexmoor_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vexmoor)
install(EXPORT vexmoorTargets NAMESPACE vexmoor:: DESTINATION ${vexmoor_cmake_dir}
        COMPONENT dev)
if(BUILD_SHARED_LIBS)
  set(vexmoor_shared_libraries TRUE)
else()
  set(vexmoor_shared_libraries FALSE)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vexmoorConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/vexmoorConfig.cmake
                              INSTALL_DESTINATION ${vexmoor_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexmoorConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexmoorConfig.cmake ${PROJECT_BINARY_DIR}/vexmoorConfigVersion.cmake
        DESTINATION ${vexmoor_cmake_dir} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the file
# holds wherever the prefix is (cmake --install --prefix, a package).
# Libs lists our libraries; the third-party ones are private, so that
# `pkg-config --static` gives them for the static libraries and a shared
# build links only ours.
set(vexmoor_pc_libs "")
foreach(library IN LISTS vexmoor_compiled_libraries)
  if(BUILD_SHARED_LIBS AND library STREQUAL "vexmoor_curl_on_demand")
    continue()  # inside libvexmoor_net_http.so
  endif()
  string(APPEND vexmoor_pc_libs " -l${library}")
endforeach()
string(STRIP "${vexmoor_pc_libs}" vexmoor_pc_libs)
set(vexmoor_pc_libs_private "-ldate-tz -pthread")
if(CMAKE_DL_LIBS)
  string(APPEND vexmoor_pc_libs_private " -l${CMAKE_DL_LIBS}")
endif()
file(RELATIVE_PATH vexmoor_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" vexmoor_pc_to_prefix "${vexmoor_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexmoor.pc.in ${PROJECT_BINARY_DIR}/vexmoor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexmoor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)
