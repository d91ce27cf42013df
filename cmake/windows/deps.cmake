# Libraries of the Windows build. scripts/windows-deps builds them from Debian's sources into
# a prefix in the build folder at configure time (quick when nothing changed); all are linked
# statically, so the executables import only system DLLs.
set(CW_WIN_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Prefix of the Windows libraries")
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps ${CW_WIN_DEPS}
  RESULT_VARIABLE cw_deps_result)
if(NOT cw_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/windows-deps failed (${cw_deps_result})")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CW_WIN_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${CW_WIN_DEPS})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${CW_WIN_DEPS}/include)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${CW_WIN_DEPS}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

# -lz would pick the import library of zlib1.dll: name the static archive.
find_file(CW_WIN_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)

add_library(cw::libzip STATIC IMPORTED)
set_target_properties(cw::libzip PROPERTIES IMPORTED_LOCATION ${CW_WIN_DEPS}/lib/libzip.a)
target_include_directories(cw::libzip INTERFACE ${CW_WIN_DEPS}/include)
target_compile_definitions(cw::libzip INTERFACE ZIP_STATIC)
target_link_libraries(cw::libzip INTERFACE ${CW_WIN_ZLIB} bcrypt advapi32)

add_library(cw::uchardet STATIC IMPORTED)
set_target_properties(cw::uchardet PROPERTIES IMPORTED_LOCATION ${CW_WIN_DEPS}/lib/libuchardet.a)
target_include_directories(cw::uchardet INTERFACE ${CW_WIN_DEPS}/include)
