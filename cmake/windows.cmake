# What differs between the 32-bit and the 64-bit Windows build, in one place:
# the file names, and the export definitions' decoration.
#
# The 32-bit file manager loads folioscope.wlx and the RAR vendor's unrar.dll;
# the 64-bit one loads folioscope.wlx64 and unrar64.dll.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(FOLIOSCOPE_PLUGIN_SUFFIX ".wlx64")
  set(FOLIOSCOPE_UNRAR_DLL "unrar64.dll")
else()
  set(FOLIOSCOPE_PLUGIN_SUFFIX ".wlx")
  set(FOLIOSCOPE_UNRAR_DLL "unrar.dll")
endif()

# folioscope_windows_def(OUT_VAR SOURCE LIBRARY) writes the .def file SOURCE
# for this build's width, naming the DLL LIBRARY, and sets OUT_VAR to its
# path. The .def files name each stdcall function as 32-bit Windows decorates
# it (RARProcessFile@16, or ListLoad = ListLoad@12); x64 has one calling
# convention and no decoration, so there every name is left plain.
function(folioscope_windows_def out_var source library)
  file(READ "${source}" content)
  string(REGEX REPLACE "(^|\n)LIBRARY[^\n]*" "\\1LIBRARY ${library}" content "${content}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(REGEX REPLACE "[ \t]*=[ \t]*[A-Za-z_][A-Za-z_0-9]*@[0-9]+" "" content "${content}")
    string(REGEX REPLACE "([A-Za-z_][A-Za-z_0-9]*)@[0-9]+" "\\1" content "${content}")
  endif()
  get_filename_component(name "${source}" NAME)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  # Rewritten only when it changes, so that nothing relinks for nothing.
  set(previous "")
  if(EXISTS "${output}")
    file(READ "${output}" previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE "${output}" "${content}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()
