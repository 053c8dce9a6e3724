# vexmoor_check_public_headers(<name> <include dir> <folder> <target>)
# Compiles each public header under <include dir>/<folder> alone, as a user
# includes it, against <target>'s public interface only: a header that leans
# on an include it does not make, or on an internal header, fails the build.
function(vexmoor_check_public_headers name include_dir folder target)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${include_dir}" "${include_dir}/${folder}/*.hpp")
  set(sources)
  foreach(header IN LISTS headers)
    string(REPLACE "/" "_" stem "${header}")
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}/${stem}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include <${header}>\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PRIVATE ${target})
endfunction()
