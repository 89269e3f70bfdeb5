# AES-256-GCM and ChaCha20-Poly1305 (libgcrypt) as the target vnt_gcrypt.
# Natively the installed Debian package; for Windows libgpg-error and libgcrypt are built once from
# Debian's source packages into VNT_WIN_PREFIX by scripts/win-dep, static and
# cut down to the ciphers and digests the engine uses, so vntcore.dll imports
# only system DLLs. libgcrypt keeps its x86-64 assembler (Win64 calling
# convention), which selects the SSSE3/AVX2 ChaCha20 and the stitched
# Poly1305 by CPU at run time as on Linux; the portable C path alone was two
# to four times slower.
include_guard(GLOBAL)

add_library(vnt_gcrypt INTERFACE)

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(VntWinDep)
  vnt_win_dep(libgpg-error autotools
              --disable-doc --disable-tests --disable-nls --disable-languages --disable-threads)
  vnt_win_dep(libgcrypt20 autotools
              --with-libgpg-error-prefix=${VNT_WIN_PREFIX} --enable-ciphers=aes,chacha20
              --enable-digests=sha256,blake2 --enable-pubkey-ciphers= --disable-doc)
  target_include_directories(vnt_gcrypt SYSTEM INTERFACE ${VNT_WIN_PREFIX}/include)
  target_link_libraries(vnt_gcrypt INTERFACE ${VNT_WIN_PREFIX}/lib/libgcrypt.a
                                             ${VNT_WIN_PREFIX}/lib/libgpg-error.a ws2_32)
else()
  find_library(VNT_GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(VNT_GPG_ERROR_LIB NAMES gpg-error REQUIRED)
  find_path(VNT_GCRYPT_INCLUDE gcrypt.h REQUIRED)
  target_include_directories(vnt_gcrypt SYSTEM INTERFACE ${VNT_GCRYPT_INCLUDE})
  target_link_libraries(vnt_gcrypt INTERFACE ${VNT_GCRYPT_LIB} ${VNT_GPG_ERROR_LIB})
endif()
