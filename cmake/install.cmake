# What `cmake --install` puts where. Two components:
#   programs  bin/mtconv, bin/qvtinfo and their man pages;
#   dev       the dts and qvt libraries, their headers under include/dts/
#             and include/qvt/, and the CMake package that find_package(mtconv)
#             reads: the imported targets mtconv::dts and mtconv::qvt.
# The .deb of cmake/package.cmake is built from the same components.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS mtconv qvtinfo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The pages carry the project's version, filled in here.
foreach(page mtconv.1 qvtinfo.1)
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/mtconv.1 ${CMAKE_BINARY_DIR}/man/qvtinfo.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

install(TARGETS dts qvt EXPORT mtconvTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
# Every header of the two folders: the public ones include their siblings
# (qvt/qvt.h reaches qvt/iqvt.h, qvt/chan.h and dts/date.h), so a subset
# would break as soon as one of them gains an include.
foreach(folder dts qvt)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
endforeach()

set(MTCONV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mtconv)
install(EXPORT mtconvTargets NAMESPACE mtconv::
  DESTINATION ${MTCONV_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/mtconvConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/mtconvConfig.cmake
  INSTALL_DESTINATION ${MTCONV_CMAKE_DIR})
# The format and the library's calls change only with the major version.
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/generated/mtconvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/mtconvConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/mtconvConfigVersion.cmake
  DESTINATION ${MTCONV_CMAKE_DIR} COMPONENT dev)
