# `cpack -G DEB` in the build folder: one package per install component,
#   mtconv_<version>_<arch>.deb      the programs and their man pages;
#   mtconv-dev_<version>_<arch>.deb  the libraries, headers and CMake package;
#   python3-qvt_<version>_all.deb    the Python reader for Debian's python3.
# The version is the project's (project(VERSION) in CMakeLists.txt).
set(CPACK_PACKAGE_NAME mtconv)
set(CPACK_PACKAGE_VENDOR "mtconv")
# The Maintainer field of every package: who answers for them. Set it
# for a release build: cmake -DMTCONV_DEB_MAINTAINER="Name <address>".
set(MTCONV_DEB_MAINTAINER "mtconv maintainers <mtconv@localhost>" CACHE STRING
    "Maintainer field of the .deb packages: Name <address>")
set(CPACK_PACKAGE_CONTACT "${MTCONV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MTCONV_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "LEMI-424 magnetotelluric logger files to QVT data sets")
set(CPACK_PACKAGE_DESCRIPTION
    "mtconv converts the text files of a LEMI-424 magnetotelluric data logger into QVT data sets (a text header and one little-endian binary file per channel); mtsurvey converts every station of a survey's sheet, on one machine or as a Slurm array; qvtinfo shows what a data set holds, as a summary, CSV or an SVG plot.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY mtconv)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME mtconv)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME mtconv-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The packages share the one-line summary, which CPack puts first.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "The QVT data set library of mtconv and the date library it builds on: static libraries, headers and the CMake package, found with find_package(mtconv) as the imported targets mtconv::qvt and mtconv::dts.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-qvt)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pandas, python3-xarray, python3-scipy")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "The Python reader of QVT data sets: the module qvt reads the data sets that mtconv writes into numpy arrays, pandas frames (with python3-pandas) and xarray Datasets (with python3-xarray): one data set, a window of one read without the rest of the file, or a season of data sets on one time grid.")
# Programs without their symbol tables; static libraries are left whole.
set(CPACK_STRIP_FILES ON)

# Dependencies are listed by hand, so that building the package needs no
# dpkg-shlibdeps (dpkg-dev): the programs carry their own C++ runtime
# (MTCONV_STATIC_RUNTIME) or use the system's libstdc++, and all three need
# the C library. The dev package holds static libraries, which need
# nothing at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(MTCONV_STATIC_RUNTIME AND NOT MTCONV_SANITIZE AND NOT MTCONV_TSAN)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
