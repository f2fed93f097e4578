# Cross build for 64-bit Windows with Debian's MinGW-w64 (GCC, posix thread model, so std::thread
# and std::mutex work through winpthreads). Without the window the programs are linked statically
# against the C++ runtime and winpthreads, so an .exe runs from any folder without DLLs beside it.
#
#   cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake

# The compilers and the MinGW root, as the third-party libraries for the window are built with.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-libraries.cmake)

# With the window (ZELK_WINDOWS_WINDOW=ON) everything shares the C++ run-time with Qt's DLLs.
if(NOT ZELK_WINDOWS_WINDOW)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
# Windows 8 and later: CancelIoEx and the wide-character known-folder calls.
add_compile_definitions(_WIN32_WINNT=0x0602 WINVER=0x0602 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Test programs run under Wine on the build machine.
find_program(ZELK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_WINE})
endif()
