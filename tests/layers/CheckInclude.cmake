# cmake -DLAYER=report -DINCLUDE=db/Connection.h -P CheckInclude.cmake
# Builds a one-file tree where LAYER includes INCLUDE and runs the layer check of every build
# on it: a forbidden include ends the script with an error.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestrelLayers.cmake)
set(root ${CMAKE_CURRENT_BINARY_DIR}/layer-check-${LAYER})
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/${LAYER}/Probe.cpp "#include \"${INCLUDE}\"\n")
kestrel_check_includes(${root} ${LAYER})
file(REMOVE_RECURSE ${root})
message(STATUS "${LAYER} may include ${INCLUDE}")
