# The libraries folioscope is built on. On Linux they come from Debian's
# packages; the Windows build points CMake at its own cross-built copies.
find_package(PkgConfig REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
if(NOT WIN32)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  find_package(PNG REQUIRED)
  # The desktop thumbnailer's decoders and the thumbnail cache's file names.
  find_package(GIF REQUIRED)
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  pkg_check_modules(AVIF REQUIRED IMPORTED_TARGET libavif)
  pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl)
  pkg_check_modules(LIBMD REQUIRED IMPORTED_TARGET libmd)
  # ComicInfo.xml's front cover, read by the desktop forms only.
  pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
elseif(FOLIOSCOPE_TESTS)
  # Only the Windows tests' stand-in unrar.dll reads RAR archives itself.
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
endif()
