# Shared by the benchmark projects (bench/, bench/ota/, bench/bridge/): they link the static
# libraries of an existing build of the program (VESKO_BUILD) rather than building it again.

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
