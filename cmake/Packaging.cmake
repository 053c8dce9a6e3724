# The Debian package (`cpack -G DEB`, or scripts/package.sh): the files of
# Install.cmake under /usr. Its dependencies are the shared libraries the
# program links, found by dpkg-shlibdeps, plus libsecret and libcurl, which
# the program loads only when it first needs them and which dpkg-shlibdeps
# therefore cannot see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexmoor maintainers <maintainers@vexmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "command-line trading client for DXtrade platforms and Interactive Brokers")
set(CPACK_PACKAGE_DESCRIPTION
    "vexmoor-cli connects to a DXtrade web trading platform, or to Interactive Brokers\n"
    "through TWS or IB Gateway, and shows the account, its positions and orders;\n"
    "it places, cancels and closes orders after confirmation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libcurl4")
# secret-tool stores the login; a keyring daemon serves machines without a
# desktop session.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-tools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring, dbus")
include(CPack)
