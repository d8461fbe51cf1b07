# Each library exposes only its own headers. build/include/<target>/ is the
# library's public include folder and holds one entry, <folder>, a link to
# the library's source folder: a user writes #include "qvt/qvt.h" and
# reaches qvt/ and the folders of the libraries it links, never driver/ or
# tests/. Where links cannot be made (Windows without the right), the
# entry is a folder of copies of the headers, refreshed at every configure.
# qvt has a second folder, build/include/qvt_platform/, for the one header
# the build picks by system (qvt/CMakeLists.txt).
# Installed, the headers sit side by side under include/<folder>/ (see
# cmake/install.cmake), so the same #include lines reach them there.
include(GNUInstallDirs)

function(mtconv_public_headers target folder)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  set(entry ${stage}/${folder})
  if(NOT IS_SYMLINK ${entry})
    file(MAKE_DIRECTORY ${stage})
    if(NOT EXISTS ${entry})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${entry}
           RESULT link_result SYMBOLIC)
    endif()
    if(NOT IS_SYMLINK ${entry})
      file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
           ${PROJECT_SOURCE_DIR}/${folder}/*.h)
      foreach(header ${headers})
        configure_file(${PROJECT_SOURCE_DIR}/${folder}/${header} ${entry}/${header} COPYONLY)
      endforeach()
    endif()
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${stage}>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()
