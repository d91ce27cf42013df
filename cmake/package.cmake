# The Debian package of the program (cpack -G DEB in the build folder): the program, the command
# line (cmake/cli.cmake), its desktop entry and icon, with the tools it runs and a font for the
# Chinese interface as dependencies.
if(NOT CW_BUILD_PROGRAM)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clipwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop front end for ffmpeg: encode, remux, burn in subtitles")
set(CPACK_PACKAGE_DESCRIPTION "Converts, remuxes and subtitles videos with ffmpeg through a\
 Chinese-language window, with a queue of tasks and hardware encoder detection, and the same\
 jobs from the command line (clipwright-cli).")
set(CPACK_PACKAGE_CONTACT "Clipwright maintainers <maintainers@clipwright.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps; what it runs or shows comes here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, libwebkit2gtk-4.1-0, libgtk-3-0, fonts-noto-cjk")
include(CPack)
