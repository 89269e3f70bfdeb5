# Installs the build tree BUILD into a fresh prefix under WORK, then builds
# the C program SOURCE against the installed library twice, once found with
# find_package and once with pkg-config, and runs both.
#   cmake -DBUILD=... -DWORK=... -DSOURCE=... -DCONSUMER=<dir> -DCC=... [-DFLAGS=...] -P VntInstallCheck.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component Unspecified)
file(GLOB_RECURSE pc ${prefix}/*/vntcore.pc)
if(NOT pc)
  message(FATAL_ERROR "no vntcore.pc was installed")
endif()
get_filename_component(pcdir ${pc} DIRECTORY)
get_filename_component(libdir ${pcdir} DIRECTORY)

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/cmake -G Ninja -DCMAKE_C_COMPILER=${CC}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_PREFIX_PATH=${prefix}
    -DHOST_SOURCE=${SOURCE})
run(${CMAKE_COMMAND} --build ${WORK}/cmake)
run(${WORK}/cmake/consumer)

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs vntcore RESULT_VARIABLE rc OUTPUT_VARIABLE pkg
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find vntcore in ${pcdir}")
endif()
separate_arguments(pkg UNIX_COMMAND "${pkg}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
run(${CC} ${flags} -o ${WORK}/pkg_consumer ${SOURCE} ${pkg} -Wl,-rpath,${libdir})
run(${WORK}/pkg_consumer)
