# Windows' own libraries stand in for the usual portable ones; each is wrapped
# in an imported or interface target so the code sees one name.

# nlohmann/json is header-only; copy it into a folder of its own so that no
# other host header can leak into the cross build.
set(QB_JSON_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
if(NOT EXISTS ${QB_JSON_INCLUDE}/nlohmann/json.hpp)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/setup")
  endif()
  file(COPY /usr/include/nlohmann DESTINATION ${QB_JSON_INCLUDE})
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${QB_JSON_INCLUDE})
target_compile_definitions(nlohmann_json INTERFACE JSON_NO_IO=0)

# zlib from the mingw-w64 package.
find_library(QB_ZLIB NAMES libz.a z REQUIRED)
add_library(zlib_static INTERFACE)
target_link_libraries(zlib_static INTERFACE ${QB_ZLIB})

# mingw ships xmllite.h but no import library: make one from a .def.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QB_XMLLITE_DEF ${CMAKE_CURRENT_LIST_DIR}/xmllite32.def)
  set(QB_DLLTOOL_FLAGS -k)
else()
  set(QB_XMLLITE_DEF ${CMAKE_CURRENT_LIST_DIR}/xmllite64.def)
  set(QB_DLLTOOL_FLAGS)
endif()
set(QB_XMLLITE_LIB ${CMAKE_BINARY_DIR}/third_party/lib/libxmllite.a)
add_custom_command(
  OUTPUT ${QB_XMLLITE_LIB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/third_party/lib
  COMMAND ${QB_TRIPLET}-dlltool ${QB_DLLTOOL_FLAGS} -d ${QB_XMLLITE_DEF} -l ${QB_XMLLITE_LIB}
  DEPENDS ${QB_XMLLITE_DEF}
  VERBATIM)
add_custom_target(xmllite_implib DEPENDS ${QB_XMLLITE_LIB})
add_library(xmllite INTERFACE)
add_dependencies(xmllite xmllite_implib)
target_link_libraries(xmllite INTERFACE ${QB_XMLLITE_LIB})
