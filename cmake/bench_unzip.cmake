# The unpacking benchmark's program; built on request only (bench/unzip/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/config/zip.cpp)
  add_executable(bench_unzip EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/unzip/main.cpp)
  target_compile_options(bench_unzip PRIVATE ${CW_WARNINGS})
  target_link_libraries(bench_unzip PRIVATE clipwright_core)
endif()
