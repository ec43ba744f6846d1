# The layers of src/ and which layers each may use; read by src/CMakeLists.txt and by the
# test that shows a forbidden include is refused.

set(KESTREL_LAYERS common calendar platform db order report escpos layout printer print app tools)

# name -> the layers it may include and link (besides itself).
set(KESTREL_LAYER_common)
set(KESTREL_LAYER_calendar common)
set(KESTREL_LAYER_platform common)
set(KESTREL_LAYER_db platform common)
set(KESTREL_LAYER_order db platform calendar common)
set(KESTREL_LAYER_report common)
# The ESC/POS codec: bytes in and out, no transport.
set(KESTREL_LAYER_escpos report common)
# The report layout builder: lays a ticket out and hands it to a print step; no devices.
set(KESTREL_LAYER_layout report order db calendar common)
# The printer devices and their waits.
set(KESTREL_LAYER_printer escpos report platform common)
# The print operations: kitchen, message and invoice tickets laid out and printed.
set(KESTREL_LAYER_print layout printer report order db platform calendar common)
set(KESTREL_LAYER_app print layout printer escpos report order db platform calendar common)
set(KESTREL_LAYER_tools print layout printer escpos report order db platform calendar common)

# The ESC/POS decoder lives in src/escpos but is a library of its own,
# kestrel_escpos_decoder: it reads what a printer was sent, for kestrelctl and the tests, and
# is never linked into the agent. Only these layers may include it.
set(KESTREL_DECODER_HEADER escpos/EscPosDecoder.h)
set(KESTREL_DECODER_USERS escpos tools)
# Libraries besides the allowed layers that a layer links.
set(KESTREL_LAYER_LIBS_tools kestrel_escpos_decoder)

# Only src/platform and the two programs' composition roots include a platform's folder
# (platform/linux/, platform/fake/, ...): the rest of the code sees the platform's interfaces,
# so a new platform goes next to linux/.
set(KESTREL_COMPOSITION_ROOTS app/Agent.cpp tools/Kestrelctl.cpp)

# Layers that reach no transport and no device: the codec makes and reads bytes, the layout
# builder hands its report to a print step. Neither includes sockets, serial lines, the CUPS
# library or Qt's printer.
set(KESTREL_NO_TRANSPORT escpos layout)
set(KESTREL_TRANSPORT_HEADERS
    "^(Q(Abstract|Tcp|Udp|Local|Ssl)(Socket|Server)|QNetwork[A-Za-z]*|QtNetwork/.*|QSerialPort|QPrinter|QPrinterInfo|QPrintDialog|QtPrintSupport/.*|cups/.*|sys/socket\\.h|netinet/.*|arpa/inet\\.h|netdb\\.h|termios\\.h)$")

# Every #include "layer/..." in src/<name> must name the layer itself or one it may use.
# root: the folder that holds the layers' folders.
function(kestrel_check_includes root name)
    file(GLOB_RECURSE files ${root}/${name}/*.h ${root}/${name}/*.cpp)
    set(allowed ${name} ${KESTREL_LAYER_${name}})
    foreach(file IN LISTS files)
        file(RELATIVE_PATH relative ${root} ${file})
        file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" layer "${line}")
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
            if(NOT layer IN_LIST allowed)
                message(FATAL_ERROR
                    "${file}: the ${name} layer may not include \"${layer}/\" headers "
                    "(it may use: ${KESTREL_LAYER_${name}}). See docs/ARCHITECTURE.md.")
            endif()
            if(header STREQUAL KESTREL_DECODER_HEADER AND NOT name IN_LIST KESTREL_DECODER_USERS)
                message(FATAL_ERROR
                    "${file}: the ${name} layer may not include the ESC/POS decoder "
                    "\"${header}\": it is for kestrelctl and the tests, never the agent. "
                    "See docs/ARCHITECTURE.md.")
            endif()
            if(header MATCHES "^platform/[^/]+/" AND NOT name STREQUAL "platform"
               AND NOT relative IN_LIST KESTREL_COMPOSITION_ROOTS)
                message(FATAL_ERROR
                    "${file}: the ${name} layer may not include \"${header}\": outside "
                    "src/platform only the composition roots (${KESTREL_COMPOSITION_ROOTS}) "
                    "name a platform's implementations. See docs/ARCHITECTURE.md.")
            endif()
        endforeach()
        if(name IN_LIST KESTREL_NO_TRANSPORT)
            file(STRINGS ${file} systemIncludes REGEX "^#include <")
            foreach(line IN LISTS systemIncludes)
                string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" header "${line}")
                if(header MATCHES "${KESTREL_TRANSPORT_HEADERS}")
                    message(FATAL_ERROR
                        "${file}: the ${name} layer may not include <${header}>: it reaches "
                        "no transport and no device. See docs/ARCHITECTURE.md.")
                endif()
            endforeach()
        endif()
    endforeach()
endfunction()
