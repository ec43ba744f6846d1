# cmake -DLAYER=report -DINCLUDE=db/Connection.h [-DFILE=Agent.cpp] [-DCASE=name] -P CheckInclude.cmake
# Builds a one-file tree where LAYER's FILE (Probe.cpp unless named) includes INCLUDE ("<...>"
# for a system header) and runs the layer check of every build on it: a forbidden include ends
# the script with an error.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestrelLayers.cmake)
if(NOT FILE)
    set(FILE Probe.cpp)
endif()
if(INCLUDE MATCHES "^<")
    set(line "#include ${INCLUDE}")
else()
    set(line "#include \"${INCLUDE}\"")
endif()
# A folder of the case's own: ctest runs several cases of one layer at once.
if(NOT CASE)
    set(CASE ${LAYER})
endif()
set(root ${CMAKE_CURRENT_BINARY_DIR}/layer-check-${CASE})
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/${LAYER}/${FILE} "${line}\n")
kestrel_check_includes(${root} ${LAYER})
file(REMOVE_RECURSE ${root})
message(STATUS "${LAYER}/${FILE} may include ${INCLUDE}")
