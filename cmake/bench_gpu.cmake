# The hardware detection benchmark's program; built on request only (bench/gpu/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/gpu/gpu.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/ffmpeg/executor.cpp)
  add_executable(bench_gpu EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/gpu/main.cpp)
  target_compile_options(bench_gpu PRIVATE ${CW_WARNINGS})
  target_link_libraries(bench_gpu PRIVATE clipwright_core)
endif()
