# 32-bit Windows (folioscope.wlx, for the 32-bit file manager).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(FOLIOSCOPE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
