# folioscope_soname(OUT_VAR LIBRARY): the SONAME of the shared library file
# LIBRARY (its links followed), as objdump reads it from the file, for
# libraries that the programs load when they first need them.
function(folioscope_soname out_var library)
  get_filename_component(real "${library}" REALPATH)
  find_program(FOLIOSCOPE_OBJDUMP NAMES objdump REQUIRED)
  execute_process(COMMAND ${FOLIOSCOPE_OBJDUMP} -p "${real}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "cannot read the soname of ${real}")
  endif()
  set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
