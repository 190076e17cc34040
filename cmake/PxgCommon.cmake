# Assertions are part of the product's contract (a failed one names file and
# line and ends the process), so NDEBUG never reaches any build type.
foreach(cfg RELEASE RELWITHDEBINFO MINSIZEREL)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_${lang}_FLAGS_${cfg} "${CMAKE_${lang}_FLAGS_${cfg}}")
  endforeach()
endforeach()

add_compile_options(-Wall -Wextra)

set(PXG_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
if(PXG_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(PXG_SANITIZER_BUILD=1)
elseif(PXG_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(PXG_SANITIZER_BUILD=1)
elseif(NOT PXG_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PXG_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(NOT PXG_SANITIZE STREQUAL "")
  # The sanitizer builds exist to run the tests under the checkers: -O1 keeps
  # their reports exact and compiles about 30 % faster than -O2, and reports
  # need functions and lines only, not full debug information.
  add_compile_options(-O1 -g1)
elseif(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  # Backtraces with functions and lines; full variable information costs a
  # quarter of the build's time and is what the Debug type is for.
  add_compile_options(-g1)
endif()

set(PXG_TEST_SHARDS 4 CACHE STRING "gtest shards per test binary")

# The test programs' own code is compiled for compile speed: -Og takes about
# 40 % less time than -O2 (or, under the sanitizers, -O1) on a test batch,
# which is where most of every build's time goes, and still optimises enough
# that a test's own loops over captures cost little next to the code under
# test. The libraries keep their build type's optimisation in every build.
set(PXG_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation of the test programs' own sources (empty: the build type's)")

# Unity (jumbo) builds: the sources of a target are compiled in batches, one
# translation unit per batch, so the Qt, gtest and project headers are parsed
# and their inline code generated once per batch instead of once per file. Most
# of a cold build's time went there. Files in one target must therefore not
# clash when compiled together: no two files of a target may define the same
# name at file scope (anonymous namespaces and `static` included), and a file
# #undef-s macros it defines for itself. A file that cannot meet this is listed
# in PXG_UNITY_EXCLUDE (path relative to the top source folder) and compiled
# alone; renaming the clashing helper is usually the better fix.
option(PXG_UNITY_BUILD "Compile targets in batches of sources (unity build)" ON)
set(PXG_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(PXG_UNITY_EXCLUDE
  pxg41_api/tests/service_api_test.cpp
)
# Targets still compiled file by file (their files clash with one another).
set(PXG_UNITY_SKIP_TARGETS
  pxg4_generators
)

# pxg_unity(TARGET): turns the unity build on for TARGET (when enabled) and
# keeps the files of PXG_UNITY_EXCLUDE out of its batches.
function(pxg_unity target)
  if(NOT PXG_UNITY_BUILD OR target IN_LIST PXG_UNITY_SKIP_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PXG_UNITY_BATCH_SIZE})
  get_target_property(_srcs ${target} SOURCES)
  foreach(_src ${_srcs})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
    if(_rel IN_LIST PXG_UNITY_EXCLUDE)
      set_source_files_properties(${_src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# One GoogleTest executable per folder of tests: every *.cpp in DIR is part of
# it, so new test files need no edit here.
function(pxg_add_gtest name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE PXG_TEST_SOURCE_DIR="${dir}" PXG_TEST_DATA_DIR="${dir}/data" PXG_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(PXG_TEST_OPTIMIZE)
    target_compile_options(${name} PRIVATE ${PXG_TEST_OPTIMIZE})
  endif()
  pxg_unity(${name})
  # Each binary runs as a few gtest shards rather than one process per test:
  # process start-up dominates under the sanitizers.
  set(_shards ${PXG_TEST_SHARDS})
  foreach(_i RANGE 1 ${_shards})
    math(EXPR _idx "${_i} - 1")
    add_test(NAME ${name}/${_i} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}/${_i} PROPERTIES
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp;QT_QPA_PLATFORM=offscreen;PXG_BINARY_DIR=${CMAKE_BINARY_DIR};GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_idx}")
  endforeach()
endfunction()
