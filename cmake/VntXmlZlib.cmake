# Raw inflate (zlib) and the XML tree reader (pugixml) as the targets
# vnt_zlib and vnt_pugixml. Natively the installed Debian packages; for
# Windows both link statically, so vntcore.dll imports only system DLLs:
# zlib from Debian's MinGW-w64 build, pugixml built once from Debian's source
# package into VNT_WIN_PREFIX by scripts/win-dep.
include_guard(GLOBAL)

add_library(vnt_zlib INTERFACE)
add_library(vnt_pugixml INTERFACE)

if(CMAKE_CROSSCOMPILING AND WIN32)
  find_library(VNT_ZLIB_STATIC NAMES libz.a REQUIRED)
  target_link_libraries(vnt_zlib INTERFACE ${VNT_ZLIB_STATIC})

  include(VntWinDep)
  vnt_win_dep(pugixml cmake)
  target_include_directories(vnt_pugixml SYSTEM INTERFACE ${VNT_WIN_PREFIX}/include)
  target_link_libraries(vnt_pugixml INTERFACE ${VNT_WIN_PREFIX}/lib/libpugixml.a)
else()
  find_package(ZLIB REQUIRED)
  target_link_libraries(vnt_zlib INTERFACE ZLIB::ZLIB)
  find_package(pugixml REQUIRED CONFIG)
  target_link_libraries(vnt_pugixml INTERFACE pugixml::pugixml)
endif()
