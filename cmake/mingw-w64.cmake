# Cross-compiling for Windows with Debian's mingw-w64 toolchains; the
# per-architecture toolchain files set FOLIOSCOPE_MINGW_TRIPLE and include
# this one. The win32 thread-model compilers need no winpthread DLL beside
# the plugin.
#
# FOLIOSCOPE_WINDOWS_DEPS names the prefix where scripts/build-windows put the
# Windows builds of libjpeg-turbo, minizip and libarchive for that architecture.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${FOLIOSCOPE_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${FOLIOSCOPE_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${FOLIOSCOPE_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${FOLIOSCOPE_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${FOLIOSCOPE_MINGW_TRIPLE}-objdump)

# try_compile projects re-read this file; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FOLIOSCOPE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${FOLIOSCOPE_MINGW_TRIPLE})
if(FOLIOSCOPE_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FOLIOSCOPE_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${FOLIOSCOPE_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib is linked in too, not imported from zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# The GCC runtime goes inside each binary: no MinGW DLL may be needed beside it.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
