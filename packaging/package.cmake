# The Debian package of the program, made by CPack (scripts/package): the binary, the desktop
# entry that also handles vesko: links, the icons, the copyright and changelog files.
# Included from the top-level CMakeLists.txt after the modules.

# Only a build that has the program (all modules) has a package.
if(NOT TARGET vesko)
  return()
endif()

# Installing builds only what the package holds (the program), never every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(GNUInstallDirs)

set(VESKO_PACKAGE_MAINTAINER "Vesko developers <desktop@vesko.app>")
set(_pkg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS vesko RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry, named after the application identifier as the window's class and Wayland app id are.
configure_file(${_pkg_dir}/vesko.desktop.in ${_pkg_out}/${VESKO_IDENTIFIER}.desktop @ONLY)
install(FILES ${_pkg_out}/${VESKO_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(_icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET _icon 0 _file)
  list(GET _icon 1 _size)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/${_file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME ${VESKO_IDENTIFIER}.png)
endforeach()

# Debian wants the changelog compressed with maximum compression and no time stamp.
string(TIMESTAMP VESKO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_pkg_dir}/changelog.in ${_pkg_out}/changelog @ONLY)
find_program(VESKO_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${_pkg_out}/changelog.gz
  COMMAND ${VESKO_GZIP} -9nkf ${_pkg_out}/changelog
  DEPENDS ${_pkg_out}/changelog
  VERBATIM)
add_custom_target(vesko_package_files ALL DEPENDS ${_pkg_out}/changelog.gz)
add_dependencies(vesko vesko_package_files)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/vesko)
install(FILES ${_pkg_dir}/copyright ${_pkg_out}/changelog.gz DESTINATION ${_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesko)
set(CPACK_PACKAGE_VENDOR "Vesko")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VESKO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Vesko service")
set(CPACK_PACKAGE_DESCRIPTION "AI teammates with their own computer: chat with the bots of your\n\
workspace, answer their questions and approve what they do, in a native window\n\
around the Vesko web application.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vesko)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESKO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vesko.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so not found by shlibdeps: the tray library (the program starts without
# a tray when it is missing) and the colour emoji font the page's messages use.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, libayatana-appindicator3-1")
include(CPack)
