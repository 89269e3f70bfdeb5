# The Windows libraries that Debian ships only as source are built once by
# scripts/win-dep into VNT_WIN_PREFIX, at configure time. A configure with the
# toolchain file alone puts them in the build tree; the windows preset names a
# folder shared by its build trees.
include_guard(GLOBAL)

set(VNT_WIN_PREFIX "${CMAKE_BINARY_DIR}/windows-deps" CACHE PATH
    "Folder of the Windows libraries built by scripts/win-dep")

# vnt_win_dep(PACKAGE cmake|autotools [CONFIGURE ARGUMENTS...]) builds one
# source package into VNT_WIN_PREFIX (at once when its stamp is there) and
# stops the configure when that fails.
function(vnt_win_dep pkg kind)
  execute_process(
    COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/win-dep ${VNT_WIN_PREFIX} ${pkg} ${kind} ${ARGN}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building ${pkg} for Windows failed (${rc})")
  endif()
endfunction()
