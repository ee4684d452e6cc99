# The LLVM linker links the large test executables in a fraction of the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZV_HAVE_LLD)

# Starting a test process (sanitizer run-time, Qt, fonts) costs more than most test cases, so a
# test executable is not started once per case: it runs as a few ctest entries, each one part of
# its cases (GoogleTest's sharding), about one part for every ZV_TEST_FILES_PER_PART test sources.
# The parts of a large executable run side by side, so an executable has no more parts than
# entries run at once (ZV_TEST_JOBS, `make test` gives its job count): each further part only
# starts the process again, up to a second of processor time (on two processors three parts a
# source cost the run a fifth more). --gtest_brief prints only what fails, so a failing case is
# named in `ctest --output-on-failure`. Suites named *OnScreen need a display:
# zv_add_onscreen_test runs them, and they are left out of these headless parts. Each part has a
# scratch folder of its own (TEST_TMPDIR): the parts of one executable run side by side, and a
# fixture's fixed file names in a shared folder would be written by one part while another reads.
set(ZV_TEST_FILES_PER_PART 3 CACHE STRING "Test sources per ctest entry of a test executable")
set(ZV_TEST_JOBS 0 CACHE STRING "Test entries run at once (ctest -j), the most parts of an executable (0: the processors)")

function(zv_add_test_parts name files tmp)
  math(EXPR _parts "(${files} + ${ZV_TEST_FILES_PER_PART} - 1) / ${ZV_TEST_FILES_PER_PART}")
  set(_jobs ${ZV_TEST_JOBS})
  if(NOT _jobs GREATER 0)
    cmake_host_system_information(RESULT _jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  if(_parts GREATER _jobs)
    set(_parts ${_jobs})
  endif()
  if(_parts LESS 1)
    set(_parts 1)
  endif()
  # The larger executables run longest: started first, they do not end the run alone.
  math(EXPR _cost "${files} * 10")
  foreach(i RANGE 1 ${_parts})
    math(EXPR _index "${i} - 1")
    file(MAKE_DIRECTORY ${tmp}/part${i})
    add_test(NAME ${name}.part${i}of${_parts}
      COMMAND ${name}_tests --gtest_brief=1 --gtest_filter=-*OnScreen.*:*OnScreen/*)
    set_tests_properties(${name}.part${i}of${_parts} PROPERTIES
      COST ${_cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${_parts};GTEST_SHARD_INDEX=${_index};QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;TEST_TMPDIR=${tmp}/part${i}/")
  endforeach()
endfunction()

# zv_add_onscreen_test(<library> <suite>): the suite <suite> of <library>_tests on a real display,
# a virtual X server from xvfb-run (installed by scripts/install-deps.sh). Only a machine without
# xvfb-run counts the entry as skipped; a case that skips itself under the display fails it, so
# a green entry means its cases ran on the display.
function(zv_add_onscreen_test name suite)
  if(NOT ZV_BUILD_TESTS OR NOT TARGET ${name}_tests)
    return()
  endif()
  add_test(NAME ${name}.${suite}
    COMMAND sh -c "command -v xvfb-run >/dev/null 2>&1 || { echo 'xvfb-run not installed: no display for this test'; exit 0; }; exec xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb \"$0\" --gtest_filter='${suite}.*'"
            $<TARGET_FILE:${name}_tests>)
  # xvfb-run -a picks the first free display number; two started at the same moment can pick the
  # same one, so the on-screen entries take turns.
  set_tests_properties(${name}.${suite} PROPERTIES
    COST 1000
    RESOURCE_LOCK zv_virtual_display
    SKIP_REGULAR_EXPRESSION "xvfb-run not installed"
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/tests/data/lsan-display.supp;UBSAN_OPTIONS=print_stacktrace=1;TEST_TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/test-tmp/")
endfunction()

# Test sources are compiled without optimisation, with AddressSanitizer alone and without
# debugging information in the sanitizer build: they are two thirds of its compile time; -O0
# takes a third off them, UndefinedBehaviorSanitizer's checks another third, the line tables up
# to a third more. A failing expectation names its file and line itself; the libraries, whose
# code the tests drive, keep the build type's optimisation, line tables and both sanitizers.
function(zv_speed_up_test_target target)
  if(ZV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -g0 -fno-sanitize=undefined)
  endif()
  if(ZV_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# zv_warnings_are_errors(<target>): with ZV_WERROR, a warning fails the target's compile. The
# libraries, their header checks, the program and the test programs take it.
function(zv_warnings_are_errors target)
  if(ZV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Most of a library source's compile time goes on the standard and toolkit headers and the inline
# code it shares with its neighbours: the sources of a library are compiled several at a time as
# one unit (eight of foundations took 17.6 s instead of 49 s). Names at namespace scope in a
# source file must therefore be unique within its library. A batch size of 0 makes each library
# one unit (the test build from scratch); a change then recompiles its whole library.
option(ZV_UNITY "Compile the sources of a target in batches" ON)
set(ZV_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build (0: the whole library)")
function(zv_batch_sources target)
  if(ZV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
  endif()
endfunction()

# zv_add_subsystem(<name> [UNITY_TESTS] [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# One static library from every source of the calling folder, and, when the folder
# has tests/, one GoogleTest executable <name>_tests from every tests/*.cpp.
# The folder's own headers are the public interface; headers and sources under its
# private/ subfolder are compiled in but reach only the library itself and its tests.
function(zv_add_subsystem name)
  cmake_parse_arguments(ZV "UNITY_TESTS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/private/*.h)
  add_library(${name} STATIC ${_srcs})
  zv_batch_sources(${name})
  zv_warnings_are_errors(${name})
  # The folder's own headers are its public ones: the header checks compile each of them alone.
  file(GLOB _public_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set_property(TARGET ${name} PROPERTY ZV_PUBLIC_HEADERS ${_public_headers})
  # Headers under private/ are checked alone too, with the library's private include folder.
  file(GLOB _private_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/private/*.h)
  set_property(TARGET ${name} PROPERTY ZV_PRIVATE_HEADERS ${_private_headers})
  set_property(GLOBAL APPEND PROPERTY ZV_LIBRARIES ${name})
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
      # Test sources whose file-local names are unique across the folder compile in batches too.
      if(ZV_UNITY_TESTS)
        set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ${ZV_UNITY} UNITY_BUILD_BATCH_SIZE 8)
      endif()
      target_link_libraries(${name}_tests PRIVATE ${name} ${ZV_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      if(_private_dir)
        target_include_directories(${name}_tests PRIVATE ${_private_dir})
      endif()
      target_compile_definitions(${name}_tests PRIVATE
        ZV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      # GoogleTest's header is the heaviest part of every test source: parse it once per target.
      target_precompile_headers(${name}_tests PRIVATE <gtest/gtest.h>)
      zv_warnings_are_errors(${name}_tests)
      zv_speed_up_test_target(${name}_tests)
      # Scratch files of the tests stay inside this build tree, so two checkouts testing at
      # the same time never share a file name in /tmp.
      set(_tmp ${CMAKE_CURRENT_BINARY_DIR}/test-tmp)
      file(MAKE_DIRECTORY ${_tmp})
      list(LENGTH _tests _files)
      zv_add_test_parts(${name} ${_files} ${_tmp})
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

# zv_add_fuzzers(<library> [LIBS ...]): one libFuzzer executable per fuzz/fuzz_*.cpp of the
# calling folder, linked with the library and LIBS (fuzz builds only, `make fuzz`).
function(zv_add_fuzzers lib)
  cmake_parse_arguments(ZV "" "" "LIBS" ${ARGN})
  if(NOT ZV_FUZZ)
    return()
  endif()
  file(GLOB _zv_fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src IN LISTS _zv_fuzzers)
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE ${lib} ${ZV_LIBS})
    target_link_options(${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

# zv_add_header_checks(): every public header compiles on its own and all of them together.
# For each library <lib>, the object library <lib>_headers has one generated source per public
# header that includes only that header, compiled with only <lib>'s usage requirements (so a
# header that leans on an include it does not make, or on a library above its own, fails);
# zv_all_headers includes every public header of every library in one source (so no two
# libraries define the same name). Only the parse matters, so these are compiled without
# optimisation, debugging information or sanitizers, and nothing links them.
function(zv_add_header_checks)
  get_property(_libs GLOBAL PROPERTY ZV_LIBRARIES)
  set(_dir ${PROJECT_BINARY_DIR}/header-checks)
  set(_all "")
  foreach(lib IN LISTS _libs)
    get_target_property(_headers ${lib} ZV_PUBLIC_HEADERS)
    get_target_property(_private ${lib} ZV_PRIVATE_HEADERS)
    if(NOT _headers)
      set(_headers)
    endif()
    if(NOT _private)
      set(_private)
    endif()
    if(NOT _headers AND NOT _private)
      continue()
    endif()
    set(_srcs)
    foreach(h IN LISTS _headers)
      get_filename_component(_n ${h} NAME)
      string(REPLACE "." "_" _n ${_n})
      file(CONFIGURE OUTPUT ${_dir}/${lib}/${_n}.cpp CONTENT "#include \"${h}\"\n")
      list(APPEND _srcs ${_dir}/${lib}/${_n}.cpp)
      string(APPEND _all "#include \"${h}\"\n")
    endforeach()
    # Private headers are not part of the one all-headers source: two libraries may each
    # keep a private detail under the same name.
    foreach(h IN LISTS _private)
      get_filename_component(_n ${h} NAME)
      string(REPLACE "." "_" _n ${_n})
      file(CONFIGURE OUTPUT ${_dir}/${lib}/private_${_n}.cpp CONTENT "#include \"${h}\"\n")
      list(APPEND _srcs ${_dir}/${lib}/private_${_n}.cpp)
    endforeach()
    add_library(${lib}_headers OBJECT ${_srcs})
    target_link_libraries(${lib}_headers PRIVATE ${lib})
    if(_private)
      # A private header sees what the library's own sources see, its private dependencies too.
      target_include_directories(${lib}_headers PRIVATE
        $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
      target_compile_definitions(${lib}_headers PRIVATE
        $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
    endif()
    zv_header_check_options(${lib}_headers)
  endforeach()
  file(CONFIGURE OUTPUT ${_dir}/all_headers.cpp CONTENT "${_all}")
  add_library(zv_all_headers OBJECT ${_dir}/all_headers.cpp)
  target_link_libraries(zv_all_headers PRIVATE ${_libs})
  zv_header_check_options(zv_all_headers)
endfunction()

# zv_add_source_checks(): every library source compiles on its own. A library is compiled in
# unity batches (ZV_UNITY, ZV_UNITY_BATCH), where one source's includes and file-scope names reach
# the sources after it in its batch: a source that leans on them builds in one batch size and not in
# another. For each library <lib>, the object library <lib>_sources compiles each of its sources
# alone, with the library's own include folders, definitions and options, for the syntax only
# (cmake/zv-syntax-only.sh). All of them take about ten minutes on two cores, so they are
# not part of the test build: `make check-sources` runs them (target zv_source_checks).
function(zv_add_source_checks)
  get_property(_libs GLOBAL PROPERTY ZV_LIBRARIES)
  set(_checks)
  foreach(lib IN LISTS _libs)
    get_target_property(_sources ${lib} SOURCES)
    get_target_property(_dir ${lib} SOURCE_DIR)
    set(_srcs)
    foreach(s IN LISTS _sources)
      if(NOT s MATCHES "\\.(c|cpp)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${s}")
        set(s ${_dir}/${s})
      endif()
      list(APPEND _srcs ${s})
    endforeach()
    if(NOT _srcs)
      continue()
    endif()
    # The library's compile settings, its dependencies' included (the property reads them
    # transitively), without linking it: the checks do not wait for the libraries to be built.
    add_library(${lib}_sources OBJECT EXCLUDE_FROM_ALL ${_srcs})
    target_include_directories(${lib}_sources PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${lib}_sources PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
    target_compile_options(${lib}_sources PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>)
    zv_header_check_options(${lib}_sources)
    set(_launcher sh ${PROJECT_SOURCE_DIR}/cmake/zv-syntax-only.sh)
    set_target_properties(${lib}_sources PROPERTIES C_COMPILER_LAUNCHER "${_launcher}"
                                                    CXX_COMPILER_LAUNCHER "${_launcher}")
    list(APPEND _checks ${lib}_sources)
  endforeach()
  add_custom_target(zv_source_checks DEPENDS ${_checks})
endfunction()

function(zv_header_check_options target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
  zv_warnings_are_errors(${target})
  target_compile_options(${target} PRIVATE -O0 -g0)
  if(ZV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# The libraries that serve only some formats are opened by soname when first used (zvlazylib.h).
# The sonames are read here from the libraries whose headers this build compiles against, so the
# function tables built from those headers always meet the same ABI, on any Debian release. A
# library this machine lacks keeps its development name: opening it then fails with the format's
# "not available" error.
function(zv_write_sonames header)
  find_program(ZV_READELF NAMES readelf)
  set(lines "// Written by the build: the sonames of the lazily opened libraries on this machine.\n#pragma once\n")
  foreach(name IN LISTS ARGN)
    find_library(ZV_LIB_${name} NAMES ${name})
    set(soname "lib${name}.so")
    if(ZV_LIB_${name} AND ZV_READELF)
      execute_process(COMMAND ${ZV_READELF} -d ${ZV_LIB_${name}} OUTPUT_VARIABLE dyn ERROR_QUIET)
      if(dyn MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
        set(soname "${CMAKE_MATCH_1}")
      endif()
    endif()
    string(TOUPPER "${name}" key)
    string(APPEND lines "#define ZV_SONAME_${key} \"${soname}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT "${lines}")
endfunction()
