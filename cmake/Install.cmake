# What `cmake --install` puts under the prefix: the program, its manual page,
# its bash completion, and the example configuration with the README and the
# copyright file.
include(GNUInstallDirs)

install(TARGETS vexmoor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
install(FILES ${vexmoor_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/vexmoor-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME vexmoor-cli)
# DOCDIR would be share/doc/vexmoor as well, but only when the project keeps
# its name; the README and the manual page name this folder.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/config.example.toml
              ${PROJECT_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vexmoor)
