# 64-bit Windows (folioscope.wlx64, for the 64-bit file manager).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FOLIOSCOPE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
