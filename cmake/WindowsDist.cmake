# cmake -DDIST=<folder> -DQT=<Qt prefix> -DCXX=<MinGW g++> -DSTRIP=<MinGW strip>
#       -DPROGRAMS=<exe;...> -P WindowsDist.cmake
# Lays out a folder that runs as it is on Windows: the programs, the Qt libraries they link,
# the plugins Qt loads beside them (platform, SQL drivers, print support needs none of its
# own, styles, image formats) and the MinGW runtime.
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${DIST})
set(files ${PROGRAMS})
foreach(module Core Gui Widgets Network Sql PrintSupport)
    list(APPEND files ${QT}/bin/Qt6${module}.dll)
endforeach()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
    execute_process(COMMAND ${CXX} -print-file-name=${dll} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}")
        # The compiler knows its own runtime; the rest are in the MinGW sysroot.
        set(found /usr/x86_64-w64-mingw32/lib/${dll})
    endif()
    if(NOT EXISTS "${found}")
        message(FATAL_ERROR "${dll} not found (${found})")
    endif()
    list(APPEND files ${found})
endforeach()
file(COPY ${files} DESTINATION ${DIST})
# The build's own copies keep their debugging information; these go to the restaurant.
foreach(program IN LISTS PROGRAMS)
    get_filename_component(name ${program} NAME)
    execute_process(COMMAND ${STRIP} --strip-debug ${DIST}/${name} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(plugin platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
        sqldrivers/qsqlite.dll sqldrivers/qsqlodbc.dll styles/qwindowsvistastyle.dll
        imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll)
    get_filename_component(folder ${plugin} DIRECTORY)
    file(COPY ${QT}/plugins/${plugin} DESTINATION ${DIST}/${folder})
endforeach()
