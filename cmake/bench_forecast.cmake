# The forecast benchmark's program; built on request only (bench/forecast/run).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/forecast/forecast.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/task/manager.cpp)
  add_executable(cw_bench_forecast EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/forecast/bench_forecast.cpp)
  target_compile_options(cw_bench_forecast PRIVATE ${CW_WARNINGS})
  target_link_libraries(cw_bench_forecast PRIVATE clipwright_core)
endif()
