# Shared by the benchmark projects (bench/, bench/ota/, bench/bridge/): they link the static
# libraries of an existing build of the program (VESKO_BUILD) rather than building it again.

set(VESKO_BENCH_ROOT "${CMAKE_CURRENT_LIST_DIR}")

# The settings every benchmark project shares: C++23, a Release build unless told otherwise,
# the usual warnings, and VESKO_BUILD (default: build/ at the top of the tree), which must hold
# `needed`, a path below it.
macro(vesko_bench_project needed)
  set(CMAKE_CXX_STANDARD 23)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
  endif()
  add_compile_options(-Wall -Wextra -Wpedantic)
  set(VESKO_BUILD "${VESKO_BENCH_ROOT}/../build" CACHE PATH "A full build of the program")
  if(NOT EXISTS "${VESKO_BUILD}/${needed}")
    message(FATAL_ERROR "${VESKO_BUILD} has no ${needed}: build the program first (scripts/build build)")
  endif()
endmacro()

# Sets `out` to imported targets for `libs`, given as paths below VESKO_BUILD without the "lib"
# prefix and ".a" suffix ("src/base/vesko_base").
function(vesko_import_build_libraries out)
  set(names)
  foreach(lib IN LISTS ARGN)
    get_filename_component(name ${lib} NAME)
    get_filename_component(folder ${lib} DIRECTORY)
    if(NOT TARGET ${name})
      add_library(${name} STATIC IMPORTED)
      set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${VESKO_BUILD}/${folder}/lib${name}.a")
    endif()
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
