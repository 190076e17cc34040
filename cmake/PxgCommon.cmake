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
