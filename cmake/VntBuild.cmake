# Project-wide compiler settings and the helper that adds one area of a library.

add_compile_options(-Wall -Wextra)
if(VNT_WERROR)
  add_compile_options(-Werror)
endif()

# Warnings the library code is held to on top of -Wall -Wextra (tests,
# benchmarks and fuzz targets are not). vnt_library_warnings(<target>) applies
# them to one library target.
set(VNT_LIBRARY_WARNINGS -Wshadow -Wconversion -Wsign-conversion)
function(vnt_library_warnings target)
  target_compile_options(${target} PRIVATE ${VNT_LIBRARY_WARNINGS})
endfunction()

if(VNT_SANITIZE)
  add_compile_options(-fsanitize=${VNT_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VNT_SANITIZE})
  if(VNT_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# vnt_area(<library> <area> SOURCES ... [TESTS ...] [TEST_DATA ...])
# Adds the area's sources to the library's implementation target and builds its
# tests into one executable named test_<area>, registered with ctest.
function(vnt_area lib area)
  cmake_parse_arguments(A "" "" "SOURCES;TESTS;TEST_LIBS" ${ARGN})
  if(A_SOURCES)
    target_sources(${lib}_impl PRIVATE ${A_SOURCES})
  endif()
  if(A_TESTS AND VNT_BUILD_TESTS)
    add_executable(test_${area} ${A_TESTS})
    target_link_libraries(test_${area} PRIVATE ${lib}_impl vnt_gtest_main ${A_TEST_LIBS})
    add_test(NAME ${area} COMMAND test_${area})
    set_tests_properties(${area} PROPERTIES ENVIRONMENT "VNT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
