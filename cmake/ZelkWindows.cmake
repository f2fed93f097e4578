# The Windows build (MinGW-w64 cross build, cmake/toolchains/mingw-w64-x86_64.cmake): the Qt-free
# libraries (the fleet's too), zelk-radar and the test suites of those libraries, and with ZELK_WINDOWS_WINDOW=ON
# the window too. What the Linux build takes from Debian's packages comes from sources here:
#   - GoogleTest from Debian's googletest package (/usr/src/googletest), built with this compiler;
#   - pugixml from its source in third_party/pugixml (the release the Linux build links);
#   - CLI11 and nlohmann-json are header-only and taken from the system's include folder;
#   - for the window, Qt 6 and giflib cross-built from Debian's sources by
#     scripts/lib/windows-qt.sh, given as ZELK_WINDOWS_QT and ZELK_WINDOWS_GIFLIB.
# MQTT is left out: libmosquitto has no Windows build here, and zelk-radar says so in its --help.
set(ZELK_PUGIXML_SOURCE "${CMAKE_SOURCE_DIR}/third_party/pugixml" CACHE PATH
    "Folder holding pugixml.cpp, pugixml.hpp and pugiconfig.hpp")
set(ZELK_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source tree")
option(ZELK_WINDOWS_WINDOW "Also build the window (needs Qt 6 and giflib for Windows)" OFF)
set(ZELK_WINDOWS_QT "" CACHE PATH "Qt 6 for Windows (its install prefix, lib/cmake/Qt6 inside)")
set(ZELK_WINDOWS_QT_TIFF "" CACHE PATH "Qt's TIFF plugin for Windows (plugins/imageformats/qtiff.dll)")
set(ZELK_WINDOWS_GIFLIB "" CACHE PATH "giflib for Windows (include/gif_lib.h, lib/libgif.a)")
set(ZELK_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)

if(NOT EXISTS "${ZELK_PUGIXML_SOURCE}/pugixml.cpp")
  message(FATAL_ERROR "ZELK_PUGIXML_SOURCE must name the folder holding pugixml.cpp "
                      "(third_party/pugixml); it is \"${ZELK_PUGIXML_SOURCE}\"")
endif()
add_library(zelk_pugixml STATIC "${ZELK_PUGIXML_SOURCE}/pugixml.cpp")
target_include_directories(zelk_pugixml SYSTEM PUBLIC "${ZELK_PUGIXML_SOURCE}")
add_library(PkgConfig::PUGIXML ALIAS zelk_pugixml)

find_package(Threads REQUIRED)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${ZELK_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Header-only libraries, from the build machine's include folder.
add_library(CLI11::CLI11 INTERFACE IMPORTED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set(ZELK_HOST_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
foreach(header CLI nlohmann)
  if(NOT EXISTS "${ZELK_HOST_HEADERS}/${header}")
    file(MAKE_DIRECTORY "${ZELK_HOST_HEADERS}")
    file(CREATE_LINK "/usr/include/${header}" "${ZELK_HOST_HEADERS}/${header}" SYMBOLIC)
  endif()
endforeach()
set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ZELK_HOST_HEADERS}"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ZELK_HOST_HEADERS}")
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

set(ZELK_MQTT OFF)

if(NOT ZELK_WINDOWS_WINDOW)
  set(ZELK_SUBDIRS platform/common platform/device chart params config session review tuning live fleet tools/cli tests)
  return()
endif()

# The window: Qt's DLLs and the C++ run-time they use are shared, so this build links every
# program against the shared run-time (the toolchain file's -static is only for the build
# without the window). The run-time DLLs go beside the programs, as in the zip.
foreach(prefix_var ZELK_WINDOWS_QT ZELK_WINDOWS_QT_TIFF ZELK_WINDOWS_GIFLIB)
  if(NOT IS_DIRECTORY "${${prefix_var}}")
    message(FATAL_ERROR "ZELK_WINDOWS_WINDOW=ON needs ${prefix_var} (scripts/lib/windows-qt.sh builds it); "
                        "it is \"${${prefix_var}}\"")
  endif()
endforeach()
# A build folder first configured without the window keeps the toolchain's -static in its cache.
string(REGEX REPLACE "(^| )-static( |$)" " " zelk_exe_flags "${CMAKE_EXE_LINKER_FLAGS}")
string(STRIP "${zelk_exe_flags}" zelk_exe_flags)
set(CMAKE_EXE_LINKER_FLAGS "${zelk_exe_flags}" CACHE STRING "Flags used by the linker" FORCE)
# Another Qt folder (a rebuilt cache) than the last configuration's: the package folders found
# in the old one are looked for again.
if(NOT "${ZELK_WINDOWS_QT}" STREQUAL "${ZELK_WINDOWS_QT_FOUND_IN}")
  get_cmake_property(zelk_cache_variables CACHE_VARIABLES)
  foreach(variable IN LISTS zelk_cache_variables)
    if(variable MATCHES "^(Qt6|WrapAtomic|WrapRt).*_DIR$")
      unset(${variable} CACHE)
    endif()
  endforeach()
  set(ZELK_WINDOWS_QT_FOUND_IN "${ZELK_WINDOWS_QT}" CACHE INTERNAL "")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${ZELK_WINDOWS_QT}")
list(APPEND CMAKE_PREFIX_PATH "${ZELK_WINDOWS_QT}")
set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, whose moc, rcc and uic serve this build")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)

add_library(GIF::GIF STATIC IMPORTED)
set_target_properties(GIF::GIF PROPERTIES
  IMPORTED_LOCATION "${ZELK_WINDOWS_GIFLIB}/lib/libgif.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZELK_WINDOWS_GIFLIB}/include")

# The MinGW run-time DLLs the programs and Qt's DLLs load, copied beside the programs.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE zelk_libstdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE zelk_libgcc_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(zelk_winpthread_dll libwinpthread-1.dll PATHS /usr/${ZELK_MINGW_PREFIX}/lib NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
set(ZELK_WINDOWS_RUNTIME_DLLS "${zelk_libstdcxx_dll}" "${zelk_libgcc_dll}" "${zelk_winpthread_dll}")
foreach(dll IN LISTS ZELK_WINDOWS_RUNTIME_DLLS)
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "The MinGW-w64 run-time DLL ${dll} is missing")
  endif()
endforeach()
# Qt's DLLs and plugins the window and its tests load, found from the Qt prefix.
set(ZELK_WINDOWS_QT_DLLS Qt6Core Qt6Gui Qt6Widgets Qt6Test)
set(ZELK_WINDOWS_QT_PLUGINS)
foreach(plugin platforms/qwindows platforms/qoffscreen platforms/qminimal imageformats/qgif imageformats/qico
        imageformats/qjpeg styles/qwindowsvistastyle)
  list(APPEND ZELK_WINDOWS_QT_PLUGINS "${ZELK_WINDOWS_QT}/plugins/${plugin}.dll")
endforeach()
list(APPEND ZELK_WINDOWS_QT_PLUGINS "${ZELK_WINDOWS_QT_TIFF}/plugins/imageformats/qtiff.dll")

set(ZELK_SUBDIRS platform/common platform/device imaging chart controls params config session review
    tuning live fleet tools/cli app resources tests)
