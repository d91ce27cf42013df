# Benchmarks of the process runner, the progress parser and the probe (bench/runner/run.py).
# Not built by default: the script builds the targets it needs.
set(CW_BENCH_RUNNER_DIR ${CMAKE_SOURCE_DIR}/bench/runner)
foreach(name progress run probe)
  add_executable(cw_bench_${name} EXCLUDE_FROM_ALL ${CW_BENCH_RUNNER_DIR}/bench_${name}.cpp)
  target_link_libraries(cw_bench_${name} PRIVATE clipwright_core)
  target_compile_options(cw_bench_${name} PRIVATE ${CW_WARNINGS})
endforeach()
add_executable(cw_bench_reader EXCLUDE_FROM_ALL ${CW_BENCH_RUNNER_DIR}/bench_reader.cpp)
target_compile_options(cw_bench_reader PRIVATE ${CW_WARNINGS})
