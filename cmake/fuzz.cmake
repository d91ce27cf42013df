# libFuzzer targets, one per parser of outside input (preset "fuzz", clang only); scripts/fuzz
# makes their seed corpora and runs them.
if(NOT CW_FUZZ)
  return()
endif()
file(GLOB CW_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(src IN LISTS CW_FUZZ_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${CW_WARNINGS})
  target_link_libraries(${name} PRIVATE clipwright_core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endforeach()
