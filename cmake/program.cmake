# The windowed program: the GTK/WebKit shell, the entry point, and the page (plus, when it exists
# at build time, the tools archive) carried inside the executable through .incbin.
if(NOT CW_BUILD_PROGRAM)
  return()
endif()

pkg_check_modules(CW_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libnotify)

set(CW_EMBED_DIR ${CMAKE_BINARY_DIR}/embed)
set(CW_PAGE_FILES index.html assets/index.js assets/index.css)
set(CW_EMBED_NAMES "")
set(CW_EMBED_FILES "")

if(TARGET cw_page)
  # The built page is copied next to the program's objects; the copies are byproducts of a rule,
  # so the embedding object is rebuilt whenever the page build changes a file.
  set(copies "")
  set(commands "")
  foreach(f IN LISTS CW_PAGE_FILES)
    list(APPEND copies ${CW_EMBED_DIR}/page/${f})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CW_PAGE_DIST}/${f}
      ${CW_EMBED_DIR}/page/${f})
  endforeach()
  add_custom_target(cw_embed_page
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CW_EMBED_DIR}/page/assets
    ${commands}
    BYPRODUCTS ${copies}
    DEPENDS cw_page
    COMMENT "Taking the built page")
  set(CW_PAGE_ROOT ${CW_EMBED_DIR}/page)
else()
  set(CW_PAGE_ROOT ${CMAKE_SOURCE_DIR}/tests/fixtures/page)
endif()
foreach(f IN LISTS CW_PAGE_FILES)
  list(APPEND CW_EMBED_NAMES "page/${f}")
  list(APPEND CW_EMBED_FILES ${CW_PAGE_ROOT}/${f})
endforeach()
if(EXISTS ${CW_TOOLS_ZIP})
  list(APPEND CW_EMBED_NAMES "bundled/ffmpeg.zip")
  list(APPEND CW_EMBED_FILES ${CW_TOOLS_ZIP})
endif()

set(asm "\t.section .note.GNU-stack,\"\",@progbits\n\t.section .rodata.cw_embed,\"a\",@progbits\n")
set(table "")
set(decls "")
set(i 0)
foreach(name IN LISTS CW_EMBED_NAMES)
  list(GET CW_EMBED_FILES ${i} file)
  string(APPEND asm "\t.balign 16\n\t.global cw_embed_${i}_begin\ncw_embed_${i}_begin:\n"
    "\t.incbin \"${file}\"\n\t.global cw_embed_${i}_end\ncw_embed_${i}_end:\n\t.byte 0\n")
  string(APPEND decls "extern \"C\" const char cw_embed_${i}_begin[];\nextern \"C\" const char cw_embed_${i}_end[];\n")
  string(APPEND table "      {\"${name}\", std::string_view(cw_embed_${i}_begin, static_cast<std::size_t>(cw_embed_${i}_end - cw_embed_${i}_begin))},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(GENERATE OUTPUT ${CW_EMBED_DIR}/embedded.S CONTENT "${asm}")
file(GENERATE OUTPUT ${CW_EMBED_DIR}/embedded.cpp CONTENT
"#include \"app/embedded.hpp\"\n\n${decls}\nnamespace cw::app {\n\nstd::span<const EmbeddedFile> EmbeddedFiles() {\n  static const EmbeddedFile files[] = {\n${table}  };\n  return files;\n}\n\n}  // namespace cw::app\n")
enable_language(ASM)
set_source_files_properties(${CW_EMBED_DIR}/embedded.S PROPERTIES
  LANGUAGE ASM OBJECT_DEPENDS "${CW_EMBED_FILES}")

file(GLOB CW_SHELL_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp)
add_executable(clipwright
  ${CMAKE_SOURCE_DIR}/src/app/main.cpp
  ${CW_SHELL_GTK_SOURCES}
  ${CW_EMBED_DIR}/embedded.S
  ${CW_EMBED_DIR}/embedded.cpp)
target_compile_options(clipwright PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${CW_WARNINGS}>)
target_link_libraries(clipwright PRIVATE clipwright_core PkgConfig::CW_GTK)
set_target_properties(clipwright PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(TARGET cw_embed_page)
  add_dependencies(clipwright cw_embed_page)
endif()

include(GNUInstallDirs)
install(TARGETS clipwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/clipwright.desktop CONTENT "[Desktop Entry]
Type=Application
Name=Clipwright
GenericName=Video converter
GenericName[zh_CN]=视频转换
Comment=Encode, remux and burn subtitles into videos with ffmpeg
Comment[zh_CN]=使用 ffmpeg 转码、封装视频并内嵌字幕
Exec=clipwright
Icon=clipwright
Terminal=false
Categories=AudioVideo;Video;AudioVideoEditing;
StartupWMClass=clipwright
")
install(FILES ${CMAKE_BINARY_DIR}/clipwright.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/src/app/clipwright.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Benchmarks of the shell against a minimal GTK + WebKitGTK program (bench/shell/run); built on
# request only.
add_executable(cw_bench_shell EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/bench/shell/bench_shell.cpp ${CW_SHELL_GTK_SOURCES})
target_compile_options(cw_bench_shell PRIVATE ${CW_WARNINGS})
target_link_libraries(cw_bench_shell PRIVATE clipwright_core PkgConfig::CW_GTK)
add_executable(cw_bench_baseline EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shell/baseline.cpp)
target_compile_options(cw_bench_baseline PRIVATE ${CW_WARNINGS})
target_link_libraries(cw_bench_baseline PRIVATE PkgConfig::CW_GTK)
set_target_properties(cw_bench_shell cw_bench_baseline PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
