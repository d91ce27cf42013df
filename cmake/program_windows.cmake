# The Windows program: clipwright.exe (the WebView2 shell, the entry point, the page carried in
# the executable, icon, manifest and version resources) and a zip of it with the command line
# (clipwright-cli.exe, cmake/cli.cmake) and the web view loader. The WebView2 SDK is restored by package name with the .NET SDK into the build folder.
if(NOT WIN32)
  return()
endif()
option(CW_BUILD_WINDOWS_PROGRAM "Build clipwright.exe and its zip" ON)
if(NOT CW_BUILD_WINDOWS_PROGRAM)
  return()
endif()

# --- The WebView2 SDK, pinned -----------------------------------------------------------------
set(CW_WEBVIEW2_VERSION 1.0.3719.77)
set(CW_WEBVIEW2_DIR ${CMAKE_BINARY_DIR}/webview2)
set(CW_WEBVIEW2_PACKAGE ${CW_WEBVIEW2_DIR}/packages/microsoft.web.webview2/${CW_WEBVIEW2_VERSION})
if(NOT EXISTS ${CW_WEBVIEW2_PACKAGE}/build/native/include/WebView2.h)
  find_program(CW_DOTNET dotnet REQUIRED)
  execute_process(COMMAND ${CW_DOTNET} --version OUTPUT_VARIABLE dotnet_version
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dotnet_result)
  string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
  if(NOT dotnet_result EQUAL 0 OR NOT dotnet_major)
    message(FATAL_ERROR "dotnet --version failed: the .NET SDK is needed to restore the WebView2 SDK")
  endif()
  # Only downloads the one package; the project itself is never built.
  file(WRITE ${CW_WEBVIEW2_DIR}/restore.csproj "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net${dotnet_major}.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${CW_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${CW_WEBVIEW2_VERSION}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env NUGET_PACKAGES=${CW_WEBVIEW2_DIR}/packages
      DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
      ${CW_DOTNET} restore ${CW_WEBVIEW2_DIR}/restore.csproj
    WORKING_DIRECTORY ${CW_WEBVIEW2_DIR}
    RESULT_VARIABLE restore_result)
  if(NOT restore_result EQUAL 0 OR NOT EXISTS ${CW_WEBVIEW2_PACKAGE}/build/native/include/WebView2.h)
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${CW_WEBVIEW2_VERSION} failed")
  endif()
endif()
set(CW_WEBVIEW2_INCLUDE ${CW_WEBVIEW2_PACKAGE}/build/native/include)
set(CW_WEBVIEW2_LOADER ${CW_WEBVIEW2_PACKAGE}/runtimes/win-x64/native/WebView2Loader.dll)
# The oldest runtime this SDK works with, as the SDK's own options class would name it.
file(STRINGS ${CW_WEBVIEW2_INCLUDE}/WebView2EnvironmentOptions.h target_line
  REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" CW_WEBVIEW2_TARGET "${target_line}")
if(NOT CW_WEBVIEW2_TARGET)
  message(FATAL_ERROR "no CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK")
endif()

# --- The page, carried in the executable --------------------------------------------------------
if(NOT TARGET cw_page)
  # The page's build rules are the Linux program's; this preset builds no Linux program.
  set(CW_BUILD_PROGRAM ON)
  include(${CMAKE_SOURCE_DIR}/cmake/page.cmake)
  set(CW_BUILD_PROGRAM OFF)
endif()
set(CW_WIN_EMBED_DIR ${CMAKE_BINARY_DIR}/embed-windows)
set(page_files index.html assets/index.js assets/index.css)
set(asm "\t.section .rdata$cw_embed,\"dr\"\n")
set(decls "")
set(table "")
set(embedded "")
set(i 0)
foreach(f IN LISTS page_files)
  set(file ${CW_PAGE_DIST}/${f})
  list(APPEND embedded ${file})
  string(APPEND asm "\t.balign 16\n\t.global cw_embed_${i}_begin\ncw_embed_${i}_begin:\n"
    "\t.incbin \"${file}\"\n\t.global cw_embed_${i}_end\ncw_embed_${i}_end:\n\t.byte 0\n")
  string(APPEND decls "extern \"C\" const char cw_embed_${i}_begin[];\nextern \"C\" const char cw_embed_${i}_end[];\n")
  string(APPEND table "      {\"page/${f}\", std::string_view(cw_embed_${i}_begin, static_cast<std::size_t>(cw_embed_${i}_end - cw_embed_${i}_begin))},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(GENERATE OUTPUT ${CW_WIN_EMBED_DIR}/embedded.S CONTENT "${asm}")
file(GENERATE OUTPUT ${CW_WIN_EMBED_DIR}/embedded.cpp CONTENT
"#include \"app/embedded.hpp\"\n\n${decls}\nnamespace cw::app {\n\nstd::span<const EmbeddedFile> EmbeddedFiles() {\n  static const EmbeddedFile files[] = {\n${table}  };\n  return files;\n}\n\n}  // namespace cw::app\n")
enable_language(ASM)
set_source_files_properties(${CW_WIN_EMBED_DIR}/embedded.S PROPERTIES
  LANGUAGE ASM OBJECT_DEPENDS "${embedded}")
# Every page file is an output of the page build, so the object follows it.
set_source_files_properties(${embedded} PROPERTIES GENERATED TRUE)

# --- Resources ----------------------------------------------------------------------------------
enable_language(RC)
string(REPLACE "." "," version_commas "${PROJECT_VERSION}.0")
set(CW_VERSION_COMMAS ${version_commas})
set(CW_VERSION_QUAD "${PROJECT_VERSION}.0")
set(CW_ICON ${CMAKE_SOURCE_DIR}/src/app/clipwright.ico)
set(CW_MANIFEST ${CW_WIN_EMBED_DIR}/clipwright.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/app/windows/clipwright.manifest ${CW_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/app/windows/clipwright.rc ${CW_WIN_EMBED_DIR}/clipwright.rc @ONLY)
set_source_files_properties(${CW_WIN_EMBED_DIR}/clipwright.rc PROPERTIES
  OBJECT_DEPENDS "${CW_ICON};${CW_MANIFEST}")

# --- clipwright.exe -----------------------------------------------------------------------------
file(GLOB CW_SHELL_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/win/*.cpp)
add_executable(clipwright WIN32
  ${CMAKE_SOURCE_DIR}/src/app/main.cpp
  ${CW_SHELL_WIN_SOURCES}
  ${CW_WIN_EMBED_DIR}/embedded.S
  ${CW_WIN_EMBED_DIR}/embedded.cpp
  ${CW_WIN_EMBED_DIR}/clipwright.rc)
target_compile_options(clipwright PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${CW_WARNINGS}>)
# COM interfaces have no virtual destructors by design; objects end through Release.
set_source_files_properties(${CW_SHELL_WIN_SOURCES} PROPERTIES COMPILE_OPTIONS -Wno-non-virtual-dtor)
# The SDK's headers as system headers (their MSVC pragmas are not ours to warn about); the
# compat folder supplies a header name mingw-w64 spells in lower case.
target_include_directories(clipwright SYSTEM PRIVATE
  ${CMAKE_SOURCE_DIR}/src/shell/win/compat ${CW_WEBVIEW2_INCLUDE})
target_compile_definitions(clipwright PRIVATE CW_WEBVIEW2_TARGET_VERSION=${CW_WEBVIEW2_TARGET})
# The loader is not linked: the shell loads it at run time, so a missing one is a message.
target_link_libraries(clipwright PRIVATE clipwright_core ole32 shlwapi shell32 user32 uuid)
set_target_properties(clipwright PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(clipwright cw_page)

# --- The zip ------------------------------------------------------------------------------------
set(CW_WIN_ZIP ${CMAKE_BINARY_DIR}/clipwright-${PROJECT_VERSION}-windows-x64.zip)
set(stage ${CMAKE_BINARY_DIR}/package/clipwright)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/src/app/windows/README.txt ${CW_WIN_EMBED_DIR}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
add_custom_command(
  OUTPUT ${CW_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:clipwright> $<TARGET_FILE:clipwright-cli>
    ${CW_WEBVIEW2_LOADER} ${CW_WIN_EMBED_DIR}/README.txt ${stage}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CW_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CW_WIN_ZIP} --format=zip clipwright
  DEPENDS clipwright clipwright-cli ${CW_WEBVIEW2_LOADER} ${CW_WIN_EMBED_DIR}/README.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  COMMENT "Packing the Windows zip"
  VERBATIM)
add_custom_target(cw_windows_zip ALL DEPENDS ${CW_WIN_ZIP})

# --- Tests of the program (the runtime itself cannot be had here) -------------------------------
if(CW_BUILD_TESTS)
  add_test(NAME windows_program_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-program imports $<TARGET_FILE:clipwright>)
  add_test(NAME windows_cli_imports
    COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-program console-imports $<TARGET_FILE:clipwright-cli>)
  add_test(NAME windows_program_without_loader
    COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-program no-loader $<TARGET_FILE:clipwright>
      ${CW_WINE_PREFIX})
  add_test(NAME windows_program_without_runtime
    COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/check-program no-runtime $<TARGET_FILE:clipwright>
      ${CW_WINE_PREFIX} ${CW_WEBVIEW2_LOADER})
  # One at a time: a second program of the same user hands over to the first and ends at once.
  set_tests_properties(windows_program_without_loader windows_program_without_runtime
    PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 RESOURCE_LOCK clipwright_instance)
endif()
