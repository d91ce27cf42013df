# The task-queue benchmark's program; built on request only (bench/tasks/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/task/manager.cpp)
  add_executable(cw_bench_tasks EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/tasks/bench_tasks.cpp)
  target_compile_options(cw_bench_tasks PRIVATE ${CW_WARNINGS})
  target_link_libraries(cw_bench_tasks PRIVATE clipwright_core)
endif()
