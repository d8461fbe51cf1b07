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
