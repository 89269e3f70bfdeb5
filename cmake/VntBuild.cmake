# Project-wide compiler settings, the layer groups of a library and the helper
# that adds one module to its group.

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

# vnt_group(<library> <group> [USES <group>...] [INCLUDES <dir>...])
# One layer of a library: the static library <library>_<group>, built from the
# modules under src/<group>/. USES names every group whose headers the group's
# code includes; only those folders and its own are on its include path (a
# used group's own uses are not passed on), so an include of any other group
# does not compile. INCLUDES adds more folders that belong to the group (and
# so to every group that uses it). The groups of a library are recorded in
# <library>_GROUPS (in the order given), each group's own folders in
# <library>_OWN_<group>, its uses in <library>_USES_<group> and its whole
# include path in <library>_DIRS_<group>.
function(vnt_group lib group)
  cmake_parse_arguments(G "" "" "USES;INCLUDES" ${ARGN})
  set(target ${lib}_${group})
  add_library(${target} STATIC)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_compile_definitions(${target} PRIVATE VNTCORE_BUILDING)
  if(NOT WIN32)
    # The few thread-local slots (all trivially destructible) live in the
    # static TLS block even when a host loads the library at run time: no
    # __tls_get_addr call per access, and LeakSanitizer, which misreads the
    # dynamic TLS of loaded libraries on this glibc, has none to read.
    target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
  endif()
  vnt_library_warnings(${target})
  if(VNT_BUILD_FUZZ)
    # libFuzzer's sanitizer coverage instruments the library code too.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set(own ${CMAKE_CURRENT_SOURCE_DIR}/src/${group} ${G_INCLUDES})
  set(dirs ${own})
  foreach(used ${G_USES})
    if(NOT TARGET ${lib}_${used})
      message(FATAL_ERROR "group ${group} uses ${used}, which is not defined before it")
    endif()
    # Linked, but without the used group's include path.
    target_link_libraries(${target} PUBLIC "$<LINK_ONLY:${lib}_${used}>")
    list(APPEND dirs ${${lib}_OWN_${used}})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  # The group's tests and programs see what the group sees.
  target_include_directories(${target} PUBLIC ${dirs})
  set(${lib}_OWN_${group} ${own} PARENT_SCOPE)
  set(${lib}_USES_${group} ${G_USES} PARENT_SCOPE)
  set(${lib}_DIRS_${group} ${dirs} PARENT_SCOPE)
  set(${lib}_GROUPS ${${lib}_GROUPS} ${group} PARENT_SCOPE)
endfunction()

# vnt_layer_tests(<library>)
# The layering test of every group of <library>, registered as
# layering_<group>: the first header of each group (its first module's
# <module>/<module>.hpp) must compile on the group's include path when it is
# the group's own or a used group's, and must be refused ("No such file") for
# every other group. Call it after the groups are defined.
function(vnt_layer_tests lib)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
  foreach(group ${${lib}_GROUPS})
    file(GLOB modules LIST_DIRECTORIES true ${src}/${group}/*)
    list(SORT modules)
    set(header_${group})
    foreach(dir ${modules})
      get_filename_component(module ${dir} NAME)
      if(EXISTS ${dir}/${module}.hpp)
        set(header_${group} ${module}/${module}.hpp)
        break()
      endif()
    endforeach()
    if(NOT header_${group})
      message(FATAL_ERROR "group ${group} has no module with a <module>/<module>.hpp header for the layering test")
    endif()
  endforeach()
  foreach(group ${${lib}_GROUPS})
    set(seen ${header_${group}})
    set(refused)
    foreach(other ${${lib}_GROUPS})
      if(other STREQUAL group)
        continue()
      elseif(other IN_LIST ${lib}_USES_${group})
        list(APPEND seen ${header_${other}})
      else()
        list(APPEND refused "${header_${other}}@${other}")
      endif()
    endforeach()
    string(REPLACE ";" "|" dirs "${${lib}_DIRS_${group}}")
    string(REPLACE ";" "|" seen "${seen}")
    string(REPLACE ";" "|" refused "${refused}")
    add_test(NAME layering_${group}
      COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layering
              -DGROUP=${group} "-DDIRS=${dirs}" "-DSEEN=${seen}" "-DREFUSED=${refused}"
              -P ${PROJECT_SOURCE_DIR}/cmake/VntLayerCheck.cmake)
  endforeach()
endfunction()

# vnt_area(<library> <module> SOURCES ... [TESTS ...] [options])
# Adds a module's sources to the library of its group (the name of the folder
# above the module's folder) and builds its tests into one program named
# test_<module>, registered with ctest as <module>. Sets VNT_GROUP_TARGET in
# the caller to the group's library, for module settings that name it.
#   SOURCES ...          library sources of the module
#   TESTS ...            test sources of test_<module>
#   POSIX_TESTS ...      more test sources, left out of the Windows build (they
#                        start child processes such as the packet dissector)
#   TEST_LIBS ...        more libraries for every test program of the module
#   CALLS_EXPORTS        the test programs call the plain C exports linked in
#                        statically (not through an import library)
#   TSAN                 test_<module> also runs under ThreadSanitizer
#   SOLO ...             test sources that each make a program of their own,
#                        test_<name> for <name>_test.cpp, registered as <name>
#                        (the test owns process-wide state, e.g. the allocator)
#   SOLO_TSAN ...        as SOLO, and the program also runs under ThreadSanitizer
#   SOLO_COUNTING ...    as SOLO, linked with the counting allocator of
#                        tests/support; not built under ThreadSanitizer, whose
#                        runtime defines the allocation functions itself
#   OWN_PROCESS ...      disabled suites of test_<module>, each run alone in a
#                        process of its own, registered as <module>_<suite>
function(vnt_area lib area)
  cmake_parse_arguments(A "CALLS_EXPORTS;TSAN" ""
    "SOURCES;TESTS;POSIX_TESTS;TEST_LIBS;SOLO;SOLO_TSAN;SOLO_COUNTING;OWN_PROCESS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vnt_area(${area}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  get_filename_component(group ${parent} NAME)
  set(group_lib ${lib}_${group})
  if(NOT TARGET ${group_lib})
    message(FATAL_ERROR "module ${area} is in ${parent}, which is not a group of ${lib}")
  endif()
  if(A_SOURCES)
    target_sources(${group_lib} PRIVATE ${A_SOURCES})
  endif()
  set(VNT_GROUP_TARGET ${group_lib} PARENT_SCOPE)
  if(NOT VNT_BUILD_TESTS)
    return()
  endif()
  set(tests ${A_TESTS})
  if(NOT WIN32)
    list(APPEND tests ${A_POSIX_TESTS})
  endif()
  set(programs)
  set(tsan_programs)
  if(tests)
    vnt_test_program(test_${area} ${area} ${tests})
    list(APPEND programs test_${area})
    if(A_TSAN)
      list(APPEND tsan_programs test_${area})
    endif()
    foreach(suite ${A_OWN_PROCESS})
      string(REGEX REPLACE "^DISABLED_" "" name ${suite})
      add_test(NAME ${area}_${name}
        COMMAND test_${area} --gtest_also_run_disabled_tests --gtest_filter=${suite}.*)
      vnt_gtest(${area}_${name})
      if(A_TSAN)
        set_tests_properties(${area}_${name} PROPERTIES LABELS tsan)
      endif()
    endforeach()
  endif()
  foreach(src ${A_SOLO} ${A_SOLO_TSAN})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    vnt_test_program(test_${name} ${name} ${src})
    list(APPEND programs test_${name})
    if(src IN_LIST A_SOLO_TSAN)
      list(APPEND tsan_programs test_${name})
    endif()
  endforeach()
  if(NOT VNT_SANITIZE MATCHES "thread")
    foreach(src ${A_SOLO_COUNTING})
      get_filename_component(name ${src} NAME_WE)
      string(REGEX REPLACE "_test$" "" name ${name})
      vnt_test_program(test_${name} ${name} ${src})
      target_link_libraries(test_${name} PRIVATE vnt_counting_alloc)
      list(APPEND programs test_${name})
    endforeach()
  endif()
  foreach(program ${programs})
    target_link_libraries(${program} PRIVATE ${group_lib} ${A_TEST_LIBS})
    if(A_CALLS_EXPORTS)
      target_compile_definitions(${program} PRIVATE VNTCORE_BUILDING)
    endif()
  endforeach()
  foreach(program ${tsan_programs})
    string(REGEX REPLACE "^test_" "" name ${program})
    set_tests_properties(${name} PROPERTIES LABELS tsan)
    add_dependencies(vnt_tsan_tests ${program})
  endforeach()
endfunction()

# A GoogleTest program registered with ctest under <name>.
function(vnt_test_program program name)
  add_executable(${program} ${ARGN})
  target_link_libraries(${program} PRIVATE vnt_gtest_main vnt_test_support)
  add_test(NAME ${name} COMMAND ${program})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VNT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  vnt_gtest(${name})
endfunction()

# Marks the ctest test <name> as a GoogleTest program: under Wine it passes
# only when the program printed its closing "[  PASSED  ]" line and did not
# crash (cmake/wine-run), whatever its exit status.
function(vnt_gtest name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "VNT_WINE_GTEST=set:1")
endfunction()
