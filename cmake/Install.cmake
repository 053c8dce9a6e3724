# What `cmake --install` puts under the prefix: the program, its manual page,
# its bash completion, and the example configuration with the README.
include(GNUInstallDirs)

install(TARGETS vexmoor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME vexmoor-cli)
# DOCDIR would be share/doc/vexmoor as well, but only when the project keeps
# its name; the README and the manual page name this folder.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/config.example.toml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vexmoor)
