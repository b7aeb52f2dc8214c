# The shell's desktop side: launcher registration, tray, setup steps, the login in the secret
# store and the main window's bring-forward. Included from this folder's CMakeLists.txt; paths
# are relative to this file.
pkg_check_modules(DESKTOP_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(DESKTOP_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(DESKTOP_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(PNG REQUIRED)

# The pictures are drawn at build time and embedded as PNG bytes.
add_executable(vesko_desktop_art ${CMAKE_CURRENT_LIST_DIR}/tray_images.cpp)
target_link_libraries(vesko_desktop_art PRIVATE PNG::PNG)
set(VESKO_DESKTOP_IMAGES ${CMAKE_CURRENT_BINARY_DIR}/tray_images_data.cpp)
add_custom_command(
  OUTPUT ${VESKO_DESKTOP_IMAGES}
  COMMAND vesko_desktop_art ${VESKO_DESKTOP_IMAGES}
  DEPENDS vesko_desktop_art
  COMMENT "Drawing the launcher icon and the tray pictures")

add_library(vesko_desktop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_shell_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_ops.cpp
  ${VESKO_DESKTOP_IMAGES}
)
target_include_directories(vesko_desktop PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vesko_desktop
  PUBLIC vesko::framework vesko::base
  PRIVATE PkgConfig::DESKTOP_GTK PkgConfig::DESKTOP_WEBKIT PkgConfig::DESKTOP_SECRET PNG::PNG ${CMAKE_DL_LIBS})

if(VESKO_TESTS)
  add_executable(vesko_desktop_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/desktop_launcher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/desktop_setup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/desktop_tray_test.cpp
  )
  target_link_libraries(vesko_desktop_tests PRIVATE vesko_desktop GTest::gtest_main)
  gtest_discover_tests(vesko_desktop_tests)
endif()

if(VESKO_TESTS)
  # The real GTK settings and tray library under a virtual display and a private session bus.
  add_executable(vesko_desktop_shell_tests ${CMAKE_CURRENT_LIST_DIR}/tests/desktop_shell_test.cpp)
  target_link_libraries(vesko_desktop_shell_tests PRIVATE vesko_desktop PkgConfig::DESKTOP_GTK GTest::gtest)
  add_test(NAME vesko_desktop_shell_tests
           COMMAND xvfb-run -a dbus-run-session -- $<TARGET_FILE:vesko_desktop_shell_tests>)
  set_tests_properties(vesko_desktop_shell_tests PROPERTIES LABELS shell TIMEOUT 120)
endif()
