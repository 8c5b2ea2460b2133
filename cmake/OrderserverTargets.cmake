# Helpers that give every module the same shape: one library per source folder
# (orderserver_<name>, alias orderserver::<name>), one test executable per test
# folder, and the project's warning and sanitizer flags on all of them.

set(ORDERSERVER_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual)
# Clang checks the lock annotations of base/thread_annotations.h (GUARDED_BY,
# REQUIRES, ...); GCC ignores them. A broken lock rule fails the build even
# without ORDERSERVER_WERROR.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND ORDERSERVER_WARNINGS -Wthread-safety -Werror=thread-safety)
endif()
if(ORDERSERVER_WERROR)
  list(APPEND ORDERSERVER_WARNINGS -Werror)
endif()

if(ORDERSERVER_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ORDERSERVER_SANITIZE STREQUAL "fuzzer")
  # libFuzzer (Clang): every library is instrumented for coverage and built
  # with AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets
  # link the fuzzer's main (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ORDERSERVER_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ORDERSERVER_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORDERSERVER_SANITIZE must be empty, address, thread or fuzzer")
endif()

# The sanitizer builds optimise the server's code (-O1) but compile the
# tests' own sources without optimisation: a test source is mostly the test
# framework's macros, which take about a third longer to compile at -O1 and run
# no faster for it, and the tests are half of what those builds compile.
set(ORDERSERVER_TEST_OPTIMIZE "")
if(NOT ORDERSERVER_SANITIZE STREQUAL "")
  set(ORDERSERVER_TEST_OPTIMIZE -O0)
endif()

# orderserver_library(NAME SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(orderserver_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(orderserver_${name} STATIC ${ARG_SOURCES})
  add_library(orderserver::${name} ALIAS orderserver_${name})
  target_include_directories(orderserver_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(orderserver_${name} PRIVATE ${ORDERSERVER_WARNINGS})
  target_link_libraries(orderserver_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORDERSERVER_LIBRARIES ${name})
endfunction()

# orderserver_test(NAME SOURCES ... DEPS ...): a GoogleTest executable whose
# cases ctest lists one by one. A parameterised case is named by its
# instantiation's name generator (or its index), never by the bytes of its
# parameter.
function(orderserver_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORDERSERVER_WARNINGS} ${ORDERSERVER_TEST_OPTIMIZE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
endfunction()

# orderserver_bench(NAME SOURCES ... DEPS ...): a Google Benchmark executable.
function(orderserver_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORDERSERVER_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
