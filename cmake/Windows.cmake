# The Windows build (MinGW-w64, scripts/build-windows): what Debian's Linux packages give the
# Linux build, made here for the target, and build-windows/dist/, the programs ready to run.

# Vista and later: the calls of platform/windows (GetTickCount64, ...) are declared.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

# Debian's rcc compresses with zstd, which this Qt cannot read back.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)

# zlib stands in for libdeflate, which Debian builds for Linux only: the few libdeflate calls
# the report engine and its tests make, on zlib (src/report/windows/libdeflate.h).
find_package(ZLIB REQUIRED)
set(KESTREL_DEFLATE_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/src/report/windows)
set(KESTREL_DEFLATE_LIBRARY ZLIB::ZLIB)

if(KESTREL_BUILD_TESTS)
    # Debian's googletest sources, built with the target's compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# dist/: the two programs with the Qt libraries and plugins and the MinGW runtime they load.
get_filename_component(KESTREL_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
add_custom_target(windows_dist ALL
    COMMAND ${CMAKE_COMMAND}
            -DDIST=${PROJECT_BINARY_DIR}/dist
            -DQT=${KESTREL_QT_PREFIX}
            -DCXX=${CMAKE_CXX_COMPILER}
            -DSTRIP=${CMAKE_STRIP}
            "-DPROGRAMS=$<TARGET_FILE:RemoteAction>;$<TARGET_FILE:kestrelctl>"
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsDist.cmake
    DEPENDS RemoteAction kestrelctl
    COMMENT "Laying out dist/ with the programs, Qt and the MinGW runtime"
    VERBATIM)
