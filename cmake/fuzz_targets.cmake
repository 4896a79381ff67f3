# Fuzz targets, found by where they live: <module>/fuzz/<target>.cpp defines
# LLVMFuzzerTestOneInput (and may define LLVMFuzzerInitialize), and its small
# seed corpus is <module>/fuzz/seeds/<target>/. A new target joins the
# libFuzzer build (FOLIOSCOPE_FUZZ) and the seed replay of the tests by itself.

# Every target's source file.
function(folioscope_fuzz_sources out)
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/*/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/*/*/fuzz/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/(build[^/]*|tests)/")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# A target may call into any of our libraries; static linking keeps only what
# it uses.
function(folioscope_fuzz_link target)
  foreach(library folioscope_desktop folioscope_smooth folioscope_pipeline folioscope_archive
                  folioscope_unrar folioscope_image folioscope_zip folioscope_port)
    if(TARGET ${library})
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
endfunction()
