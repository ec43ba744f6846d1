# cmake -DROOT=<src folder> -P CheckLayers.cmake
# Run on every build: fails on the first include of a layer that the including layer may not use.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KestrelLayers.cmake)
foreach(layer IN LISTS KESTREL_LAYERS)
    kestrel_check_includes(${ROOT} ${layer})
endforeach()
