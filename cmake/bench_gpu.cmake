# The hardware detection benchmark's program and the stand-in it can run instead of ffmpeg;
# built on request only (bench/gpu/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/gpu/gpu.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/ffmpeg/executor.cpp)
  add_executable(bench_gpu EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/gpu/main.cpp)
  target_compile_options(bench_gpu PRIVATE ${CW_WARNINGS})
  target_link_libraries(bench_gpu PRIVATE clipwright_core)
  add_executable(bench_gpu_standin EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/standin/standin_ffmpeg.cpp)
  target_compile_options(bench_gpu_standin PRIVATE ${CW_WARNINGS})
endif()
