# The Debian packages (`cpack -G DEB`, or scripts/package.sh), one per
# install component, under /usr:
#   vexmoor         the program, its page, completion and documents
#                   (component `vexmoor`); its dependencies are the shared
#                   libraries the program links, found by dpkg-shlibdeps,
#                   plus libsecret and libcurl, which the program loads only
#                   when it first needs them and which dpkg-shlibdeps
#                   therefore cannot see;
#   libvexmoor-dev  the core library for other programs: headers, static
#                   libraries, CMake package, pkg-config file (component
#                   `dev`); it depends on the -dev packages of the libraries
#                   that linking it needs, and on what it loads at run time.
# Two packages rather than one: a user of the program needs neither the
# static libraries nor the third-party headers they would pull in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexmoor maintainers <maintainers@vexmoor.invalid>")
# Each package's description: its summary line, then the text. One string
# each (string(CONCAT)): set() with several strings would make a list, whose
# separators would show in the package.
string(CONCAT CPACK_DEBIAN_VEXMOOR_DESCRIPTION
       "command-line trading client for DXtrade platforms and Interactive Brokers\n"
       "vexmoor-cli connects to a DXtrade web trading platform, or to Interactive Brokers\n"
       "through TWS or IB Gateway, and shows the account, its positions and orders;\n"
       "it places, cancels and closes orders after confirmation.")
string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
       "trading core of vexmoor-cli as a C++ library (development files)\n"
       "The core of vexmoor-cli as a C++20 library: DXtrade and Interactive Brokers\n"
       "sessions, their records, quotes and order entry. Headers, static libraries,\n"
       "a CMake package (find_package(vexmoor)) and a pkg-config file (vexmoor).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vexmoor dev)

set(CPACK_DEBIAN_VEXMOOR_PACKAGE_NAME vexmoor)
set(CPACK_DEBIAN_VEXMOOR_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VEXMOOR_PACKAGE_DEPENDS "libsecret-1-0, libcurl4")
# secret-tool stores the login; a keyring daemon serves machines without a
# desktop session.
set(CPACK_DEBIAN_VEXMOOR_PACKAGE_RECOMMENDS "libsecret-tools")
set(CPACK_DEBIAN_VEXMOOR_PACKAGE_SUGGESTS "gnome-keyring, dbus")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvexmoor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What vexmoorConfig.cmake finds and vexmoor.pc names; libsecret and libcurl
# are loaded by the library at run time, as by the program.
string(CONCAT CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
       "libfmt-dev, libsimdjson-dev, nlohmann-json3-dev, libtomlplusplus-dev, libhowardhinnant-date-dev, "
       "libboost1.81-dev, libssl-dev, zlib1g-dev, uuid-dev, libsecret-1-0, libcurl4")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "pkg-config, cmake")
include(CPack)
