# The Windows build (MinGW-w64 cross build, cmake/toolchains/mingw-w64-x86_64.cmake): everything
# below the window, that is the Qt-free libraries (the fleet's too), zelk-radar and the test suites
# of those libraries. What the Linux build takes from Debian's packages comes from sources here:
#   - GoogleTest from Debian's googletest package (/usr/src/googletest), built with this compiler;
#   - pugixml from its source in third_party/pugixml (the release the Linux build links);
#   - CLI11 and nlohmann-json are header-only and taken from the system's include folder.
# MQTT is left out: libmosquitto has no Windows build here, and zelk-radar says so in its --help.
set(ZELK_PUGIXML_SOURCE "${CMAKE_SOURCE_DIR}/third_party/pugixml" CACHE PATH
    "Folder holding pugixml.cpp, pugixml.hpp and pugiconfig.hpp")
set(ZELK_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source tree")
option(ZELK_WINDOWS_WINDOW "Also build the window (needs Qt 6 for Windows)" OFF)
set(ZELK_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)

if(ZELK_WINDOWS_WINDOW)
  message(FATAL_ERROR
    "The window is not built for Windows yet: the tool's window still uses Linux-only pieces "
    "(the Debian package, the portable folder's menu entry, the POSIX signals of its termination) "
    "and Qt 6 for Windows is not installed here. Build with ZELK_WINDOWS_WINDOW=OFF for the libraries "
    "and zelk-radar; docs/windows.md says what the window needs.")
endif()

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
set(ZELK_SUBDIRS platform/common platform/device chart params config session review tuning live fleet tools/cli tests)
