# The libraries folioscope is built on. On Linux they come from Debian's
# packages; the Windows build points CMake at its own cross-built copies.
find_package(PkgConfig REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
if(NOT WIN32)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  find_package(PNG REQUIRED)
elseif(FOLIOSCOPE_TESTS)
  # Only the Windows tests' stand-in unrar.dll reads RAR archives itself.
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
endif()
