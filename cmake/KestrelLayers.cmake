# The layers of src/ and which layers each may use; read by src/CMakeLists.txt and by the
# test that shows a forbidden include is refused.

set(KESTREL_LAYERS common calendar platform db order report print app tools)

# name -> the layers it may include and link (besides itself).
set(KESTREL_LAYER_common)
set(KESTREL_LAYER_calendar common)
set(KESTREL_LAYER_platform common)
set(KESTREL_LAYER_db platform common)
set(KESTREL_LAYER_order db platform calendar common)
set(KESTREL_LAYER_report common)
set(KESTREL_LAYER_print report order db platform calendar common)
set(KESTREL_LAYER_app print report order db platform calendar common)
set(KESTREL_LAYER_tools print report order db platform calendar common)

# Every #include "layer/..." in src/<name> must name the layer itself or one it may use.
# root: the folder that holds the layers' folders.
function(kestrel_check_includes root name)
    file(GLOB_RECURSE files ${root}/${name}/*.h ${root}/${name}/*.cpp)
    set(allowed ${name} ${KESTREL_LAYER_${name}})
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" layer "${line}")
            if(NOT layer IN_LIST allowed)
                message(FATAL_ERROR
                    "${file}: the ${name} layer may not include \"${layer}/\" headers "
                    "(it may use: ${KESTREL_LAYER_${name}}). See docs/ARCHITECTURE.md.")
            endif()
        endforeach()
    endforeach()
endfunction()
