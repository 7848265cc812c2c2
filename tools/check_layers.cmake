# Fails when a source under ROOT/src includes a header of a higher layer.
#   cmake -DROOT=<checkout> "-DLAYERS=base;group;..." -P check_layers.cmake
# LAYERS lists the folders of src/ from the lowest layer up. A file may
# include headers of its own folder and of the folders before it; any other
# project include, upward or into a folder that is no layer, is reported with
# its file and line, and the script ends with an error.
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "check_layers: ROOT and LAYERS must be given")
endif()

set(faults 0)
list(LENGTH LAYERS layer_count)
foreach(layer ${LAYERS})
  list(FIND LAYERS ${layer} rank)
  file(GLOB_RECURSE sources "${ROOT}/src/${layer}/*.h" "${ROOT}/src/${layer}/*.cpp")
  foreach(source ${sources})
    # Read whole, one list entry per line, blank lines kept so that the line
    # numbers reported are the editor's.
    file(READ ${source} text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]+\"([^/\"]+)/[^\"]*\"")
        set(target ${CMAKE_MATCH_1})
        list(FIND LAYERS ${target} target_rank)
        if(target_rank EQUAL -1 OR target_rank GREATER rank)
          file(RELATIVE_PATH shown ${ROOT} ${source})
          if(target_rank EQUAL -1)
            message("${shown}:${number}: includes \"${target}/\", which is no layer")
          else()
            message("${shown}:${number}: layer ${layer} includes ${target}, a higher layer")
          endif()
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the layer order: ${LAYERS}")
endif()
message(STATUS "Layers in order: ${LAYERS}")
