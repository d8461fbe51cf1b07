# `cpack -G DEB` in the build folder: one package per install component,
#   mtconv_<version>_<arch>.deb      the programs and their man pages;
#   mtconv-dev_<version>_<arch>.deb  the libraries, headers and CMake package.
# The version is the project's (project(VERSION) in CMakeLists.txt).
set(CPACK_PACKAGE_NAME mtconv)
set(CPACK_PACKAGE_VENDOR "mtconv")
set(CPACK_PACKAGE_CONTACT "mtconv maintainers <mtconv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "LEMI-424 magnetotelluric logger files to QVT data sets")
set(CPACK_PACKAGE_DESCRIPTION
    "mtconv converts the text files of a LEMI-424 magnetotelluric data logger into QVT data sets (a text header and one little-endian binary file per channel); qvtinfo shows what a data set holds, as a summary, CSV or an SVG plot.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mtconv)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME mtconv)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME mtconv-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Both packages share the one-line summary, which CPack puts first.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "The QVT data set library of mtconv and the date library it builds on: static libraries, headers and the CMake package, found with find_package(mtconv) as the imported targets mtconv::qvt and mtconv::dts.")
# Programs without their symbol tables; static libraries are left whole.
set(CPACK_STRIP_FILES ON)

# Dependencies are listed by hand, so that building the package needs no
# dpkg-shlibdeps (dpkg-dev): mtconv carries its own C++ runtime, qvtinfo
# uses the system's libstdc++, and both need the C library. The dev
# package holds static libraries, which need nothing at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6")

include(CPack)
