# The cut benchmark's program; built on request only (bench/cut/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/task/manager.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/media/keyframes.cpp)
  add_executable(cw_bench_cut EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/cut/bench_cut.cpp)
  target_compile_options(cw_bench_cut PRIVATE ${CW_WARNINGS})
  target_link_libraries(cw_bench_cut PRIVATE clipwright_core)
endif()
