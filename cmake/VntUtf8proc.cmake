# Canonical decomposition and composition (utf8proc) as the target
# vnt_utf8proc. Natively the installed Debian package; for Windows it is built
# once from Debian's source package into VNT_WIN_PREFIX by scripts/win-dep
# and linked statically, so vntcore.dll imports only system DLLs.
include_guard(GLOBAL)

add_library(vnt_utf8proc INTERFACE)

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(VntWinDep)
  vnt_win_dep(utf8proc cmake)
  target_include_directories(vnt_utf8proc SYSTEM INTERFACE ${VNT_WIN_PREFIX}/include)
  target_compile_definitions(vnt_utf8proc INTERFACE UTF8PROC_STATIC)
  target_link_libraries(vnt_utf8proc INTERFACE ${VNT_WIN_PREFIX}/lib/libutf8proc.a)
else()
  find_library(VNT_UTF8PROC_LIB NAMES utf8proc REQUIRED)
  find_path(VNT_UTF8PROC_INCLUDE utf8proc.h REQUIRED)
  target_include_directories(vnt_utf8proc SYSTEM INTERFACE ${VNT_UTF8PROC_INCLUDE})
  target_link_libraries(vnt_utf8proc INTERFACE ${VNT_UTF8PROC_LIB})
endif()
