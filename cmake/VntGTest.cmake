# GoogleTest: the installed package natively; built from Debian's source copy
# when cross-compiling (no prebuilt GoogleTest exists for the target there).
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(vnt_gtest_main INTERFACE)
  target_link_libraries(vnt_gtest_main INTERFACE gtest_main gtest)
else()
  find_package(GTest REQUIRED)
  add_library(vnt_gtest_main INTERFACE)
  target_link_libraries(vnt_gtest_main INTERFACE GTest::gtest_main GTest::gtest)
endif()
