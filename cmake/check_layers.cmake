# cmake -DSOURCE_DIR=<project root> [-DLAYERS_FILE=<table>] -P cmake/check_layers.cmake
# Checks every #include of the tree against its layers and fails naming each
# one that breaks them:
#   core/<m>  includes only core modules its row of the table allows, never
#             app/, ui/, cli/ or Qt; the table lets a module use only modules
#             listed before it, and core/ holds no module the table lacks;
#   app/      includes core/ and app/ only, never Qt;
#   cli/      includes core/, app/ and cli/ only, never Qt;
#   ui/       never includes cli/.
# The build runs it (target check_layers), so a bad include stops the build.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project root> [-DLAYERS_FILE=<table>] -P check_layers.cmake")
endif()
if(NOT LAYERS_FILE)
  set(LAYERS_FILE ${SOURCE_DIR}/core/layers.cmake)
endif()
include(${LAYERS_FILE})

set(problems "")

# The table itself: earlier modules only.
set(earlier "")
foreach(module IN LISTS QUILLARK_CORE_MODULES)
  foreach(used IN LISTS QUILLARK_CORE_USES_${module})
    if(NOT used IN_LIST earlier)
      list(APPEND problems "core/layers.cmake: core/${module} uses core/${used}, which is not listed before it")
    endif()
  endforeach()
  list(APPEND earlier ${module})
endforeach()

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/core ${SOURCE_DIR}/core/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/core/${entry} AND NOT entry IN_LIST QUILLARK_CORE_MODULES)
    list(APPEND problems "core/${entry} is not in the module table of core/layers.cmake")
  endif()
endforeach()

# check_includes(<files> <allowed top folders> <allowed core modules or ALL> <qt allowed> <rule text>)
function(check_includes files tops modules qt rule)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"]core/([^/\">]+)/")
        if(NOT "core" IN_LIST tops OR (NOT modules STREQUAL "ALL" AND NOT CMAKE_MATCH_1 IN_LIST modules))
          list(APPEND problems "${file}: ${line} (${rule})")
        endif()
      elseif(line MATCHES "[<\"](app|ui|cli|tests|bench)/")
        if(NOT CMAKE_MATCH_1 IN_LIST tops)
          list(APPEND problems "${file}: ${line} (${rule})")
        endif()
      elseif(line MATCHES "[<\"](Q[A-Za-z]+|qt[A-Za-z0-9]*)[/>]")
        if(NOT qt)
          list(APPEND problems "${file}: ${line} (${rule})")
        endif()
      endif()
    endforeach()
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

macro(sources_of folder out)
  file(GLOB_RECURSE ${out} RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
endmacro()

foreach(module IN LISTS QUILLARK_CORE_MODULES)
  set(allowed ${module} ${QUILLARK_CORE_USES_${module}})
  list(JOIN QUILLARK_CORE_USES_${module} ", " uses)
  if(uses STREQUAL "")
    set(uses "no other module")
  endif()
  sources_of(core/${module} files)
  check_includes("${files}" "core" "${allowed}" FALSE
    "core/${module} may use ${uses}; core never includes app/, ui/, cli/ or Qt")
endforeach()
file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/core/*.cpp)
check_includes("${files}" "core" "ALL" FALSE "core never includes app/, ui/, cli/ or Qt")
sources_of(app files)
check_includes("${files}" "core;app" "ALL" FALSE "app/ includes only core/ and app/, never Qt")
sources_of(cli files)
check_includes("${files}" "core;app;cli" "ALL" FALSE "cli/ includes only core/, app/ and cli/, never Qt")
sources_of(ui files)
check_includes("${files}" "core;app;ui" "ALL" TRUE "ui/ never includes cli/")

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes outside their layers:\n  ${text}")
endif()
list(LENGTH QUILLARK_CORE_MODULES count)
message(STATUS "layers: ${count} core modules, every include allowed")
