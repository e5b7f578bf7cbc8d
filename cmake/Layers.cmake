# The libraries of the layers of src/layers.txt (see src/CMakeLists.txt).

# Makes target see the headers of the current folder as "FOLDER/name.h" (FOLDER relative to
# src/), and those of the layers it links, but none of the layers above: each layer's
# include root in the build folder holds a link to its own folder alone.
function(folioscope_layer_headers target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/layer_headers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# folioscope_layer([EXCLUDE file.cc...]): the library folioscope_FOLDER (the folder's own name)
# from the folder's .cc files but the excluded ones, linked to the libraries of the layers
# below it (FOLIOSCOPE_LAYERS_BELOW) and nothing else.
function(folioscope_layer)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_library(folioscope_${name} STATIC ${sources})
  folioscope_layer_headers(folioscope_${name})
  target_link_libraries(folioscope_${name} PUBLIC ${FOLIOSCOPE_LAYERS_BELOW})
endfunction()
