# The page: `npm run build` in frontend/ turns the Vue sources into dist/index.html,
# dist/assets/index.js and dist/assets/index.css, which the program carries. Rebuilt whenever a
# page source, the document, the build configuration or the lock file changes.
if(NOT CW_BUILD_PROGRAM)
  return()
endif()

find_program(CW_NPM npm REQUIRED)

set(CW_PAGE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(CW_PAGE_DIST ${CW_PAGE_SOURCE_DIR}/dist)
set(CW_PAGE_OUTPUTS
  ${CW_PAGE_DIST}/index.html
  ${CW_PAGE_DIST}/assets/index.js
  ${CW_PAGE_DIST}/assets/index.css)

file(GLOB_RECURSE CW_PAGE_SOURCES CONFIGURE_DEPENDS
  ${CW_PAGE_SOURCE_DIR}/src/*)
list(FILTER CW_PAGE_SOURCES EXCLUDE REGEX "\\.test\\.ts$")

# npm ci stamps node_modules/.package-lock.json; a changed lock file installs again.
set(CW_PAGE_MODULES_STAMP ${CW_PAGE_SOURCE_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${CW_PAGE_MODULES_STAMP}
  COMMAND ${CW_NPM} ci --no-audit --no-fund
  DEPENDS ${CW_PAGE_SOURCE_DIR}/package-lock.json ${CW_PAGE_SOURCE_DIR}/package.json
  WORKING_DIRECTORY ${CW_PAGE_SOURCE_DIR}
  COMMENT "Installing the page's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${CW_PAGE_OUTPUTS}
  COMMAND ${CW_NPM} run build --silent
  DEPENDS
    ${CW_PAGE_SOURCES}
    ${CW_PAGE_SOURCE_DIR}/index.html
    ${CW_PAGE_SOURCE_DIR}/vite.config.ts
    ${CW_PAGE_SOURCE_DIR}/tsconfig.json
    ${CW_PAGE_SOURCE_DIR}/package-lock.json
    ${CW_PAGE_MODULES_STAMP}
  WORKING_DIRECTORY ${CW_PAGE_SOURCE_DIR}
  COMMENT "Building the page"
  VERBATIM)

add_custom_target(cw_page DEPENDS ${CW_PAGE_OUTPUTS})
