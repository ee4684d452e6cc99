# zv_add_subsystem(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# One static library from every source of the calling folder, and, when the folder
# has tests/, one GoogleTest executable <name>_tests from every tests/*.cpp.
# The folder's own headers are the public interface; headers and sources under its
# private/ subfolder are compiled in but reach only the library itself and its tests.
function(zv_add_subsystem name)
  cmake_parse_arguments(ZV "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/private/*.h)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  set(_private_dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/private)
    set(_private_dir ${CMAKE_CURRENT_SOURCE_DIR}/private)
    target_include_directories(${name} PRIVATE ${_private_dir})
  endif()
  # The public headers need C++20, also in a project that takes this one in by add_subdirectory.
  target_compile_features(${name} PUBLIC cxx_std_20)
  if(ZV_DEPS)
    target_link_libraries(${name} PUBLIC ${ZV_DEPS})
  endif()
  if(ZV_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ZV_PRIVATE_DEPS})
  endif()

  if(ZV_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${name}_tests ${_tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ZV_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      if(_private_dir)
        target_include_directories(${name}_tests PRIVATE ${_private_dir})
      endif()
      target_compile_definitions(${name}_tests PRIVATE
        ZV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      # GoogleTest's header is the heaviest part of every test source: parse it once per target.
      target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h>)
      # Scratch files of the tests stay inside this build tree, so two checkouts testing at
      # the same time never share a file name in /tmp.
      set(_tmp ${CMAKE_CURRENT_BINARY_DIR}/test-tmp)
      file(MAKE_DIRECTORY ${_tmp})
      gtest_discover_tests(${name}_tests
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${name}."
        PROPERTIES ENVIRONMENT
          "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;TEST_TMPDIR=${_tmp}/")
    endif()
  endif()
endfunction()

# zv_add_benchmark(<name> <source> [LIBS ...]): an optimised Google Benchmark executable.
function(zv_add_benchmark name src)
  cmake_parse_arguments(ZV "" "" "LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${ZV_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY ZV_BENCHMARKS ${name})
endfunction()

# zv_add_fuzzers(<library>): one libFuzzer executable per fuzz/fuzz_*.cpp of the calling folder,
# linked with the library (fuzz builds only, `make fuzz`).
function(zv_add_fuzzers lib)
  if(NOT ZV_FUZZ)
    return()
  endif()
  file(GLOB _zv_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src IN LISTS _zv_fuzzers)
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE ${lib})
    target_link_options(${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
