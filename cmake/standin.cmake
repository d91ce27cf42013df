# The scripted stand-in ffmpeg that process tests run instead of the real tool.
if(CW_BUILD_TESTS)
  add_executable(cw_standin_ffmpeg ${CMAKE_SOURCE_DIR}/tests/standin/standin_ffmpeg.cpp)
  target_compile_options(cw_standin_ffmpeg PRIVATE ${CW_WARNINGS})
  set_target_properties(cw_standin_ffmpeg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(WIN32)
    target_link_libraries(cw_standin_ffmpeg PRIVATE shell32)
  endif()
  add_dependencies(clipwright_tests cw_standin_ffmpeg)
  # Tests include "standin/standin.hpp".
  target_include_directories(clipwright_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
