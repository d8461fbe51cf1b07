# One place for the warning set: every library, program, test and benchmark
# target goes through mtconv_strict() so that the whole tree builds clean
# under the same flags on g++ and clang.
function(mtconv_strict target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(MTCONV_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# A program at the top of the build tree (build/mtconv ...), with the C++
# runtime linked in (MTCONV_STATIC_RUNTIME): loading libstdc++ and
# resolving its symbols at every start costs nearly a millisecond, a fifth
# of the time of cat on a day file. The C library stays shared, so that a
# malloc preloaded with LD_PRELOAD (the memory fault tests) still takes
# every allocation. Sanitizer builds keep the shared runtime that they
# expect; other systems than Linux keep theirs.
function(mtconv_program target)
  mtconv_strict(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MTCONV_BIN_DIR})
  if(MTCONV_STATIC_RUNTIME AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MTCONV_SANITIZE AND NOT MTCONV_TSAN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# A GoogleTest executable registered with CTest.
function(mtconv_test name)
  add_executable(${name} ${ARGN})
  mtconv_strict(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  # Tests reach every folder of the tree, tests/support/ among them.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
