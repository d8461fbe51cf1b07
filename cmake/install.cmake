# What `cmake --install` puts where. Two components:
#   programs  bin/mtconv, bin/mtsurvey, bin/qvtinfo and their man pages
#             (gzipped);
#   dev       the dts and qvt libraries, their headers under include/dts/
#             and include/qvt/, and the CMake package that find_package(mtconv)
#             reads: the imported targets mtconv::dts and mtconv::qvt;
# each with its copyright file under share/doc/<package>/. A third,
#   python    the reader qvt.py under lib/python3/dist-packages/,
# is only installed when asked for (--component python) or packaged: that
# folder is where Debian's Python looks, not a prefix's (pip installs the
# reader elsewhere). The .deb packages of cmake/package.cmake are built
# from the same components.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS mtconv mtsurvey qvtinfo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The pages carry the project's version, filled in here, and are
# installed gzipped, as man reads them and Debian wants them; -n keeps the
# time and name out of the archive, so a rebuild gives the same bytes.
find_program(MTCONV_GZIP gzip REQUIRED)
foreach(page mtconv.1 mtsurvey.1 qvtinfo.1)
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  execute_process(COMMAND ${MTCONV_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/man/${page}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/man/${page}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/mtconv.1.gz ${CMAKE_BINARY_DIR}/man/mtsurvey.1.gz
  ${CMAKE_BINARY_DIR}/man/qvtinfo.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# Each package carries the copyright file, in the folder of its own name.
foreach(pair "programs;mtconv" "dev;mtconv-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES python/qvt.py
  DESTINATION lib/python3/dist-packages COMPONENT python EXCLUDE_FROM_ALL)
install(FILES packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-qvt COMPONENT python
  EXCLUDE_FROM_ALL)

install(TARGETS dts qvt EXPORT mtconvTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
# Every header of the two folders: the public ones include their siblings
# (qvt/qvt.h reaches qvt/iqvt.h, qvt/chan.h and dts/date.h), so a subset
# would break as soon as one of them gains an include.
foreach(folder dts qvt)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  # Of qvt's one header a system only the build's pick is installed, as
  # qvt/platform.h (qvt/CMakeLists.txt): the library is built for one.
  list(FILTER headers EXCLUDE REGEX "/qvt/platform_[^/]*\\.h$")
  install(FILES ${headers}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
endforeach()
install(FILES ${MTCONV_QVT_PLATFORM_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qvt COMPONENT dev)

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
