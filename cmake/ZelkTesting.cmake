# One way to declare tests, fuzz targets and benchmarks, so every area is built and run alike.
#
# zelk_add_test(<name> SOURCES ... [LIBS ...] [GUI] [TSAN] [LABELS ...] [TIMEOUT s])
#   GUI:  the test gets a QApplication on the offscreen platform (tests/support/QtTestMain.cpp)
#   TSAN: the test also runs in the ThreadSanitizer build (scripts/test)
# zelk_add_fuzzer(<name> SOURCES ... [LIBS ...])   with ZELK_FUZZ=ON (clang, libFuzzer) the fuzz
#   target; in every other build the test <name>_seeds, which runs each input in
#   tests/fuzz/seeds/<name>/ through the same entry point
# zelk_add_benchmark(<name> SOURCES ... [LIBS ...]) only with ZELK_BENCH=ON

function(zelk_add_test name)
  cmake_parse_arguments(T "GUI;TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ZELK_FUZZ)
    return()
  endif()
  # The Windows build has no simulator, and without the window no Qt and no giflib: a test that
  # needs one of them is left out there (its areas are added after the areas of the libraries
  # they use).
  if(WIN32)
    foreach(lib IN LISTS T_LIBS)
      if((lib MATCHES "^zelk_" OR lib MATCHES "::") AND NOT TARGET ${lib})
        return()
      endif()
    endforeach()
    if(T_GUI AND NOT TARGET zelk_qt_test_main)
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} zelk_qt_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    set_property(GLOBAL APPEND PROPERTY ZELK_TSAN_TESTS ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

function(zelk_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELK_FUZZ)
    zelk_add_test(${name}_seeds
      SOURCES ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzSeedReplay.cpp
      LIBS ${F_LIBS}
      LABELS fuzz_seeds)
    target_compile_definitions(${name}_seeds PRIVATE
      ZELK_FUZZ_SEEDS_DIR="${PROJECT_SOURCE_DIR}/tests/fuzz/seeds/${name}")
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZELK_FUZZERS ${name})
endfunction()

function(zelk_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELK_BENCH OR ZELK_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
