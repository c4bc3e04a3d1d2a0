# Helpers shared by every subsystem's CMakeLists.

# The system's Python 3 runs the differential tests; another Python may stand first on PATH.
find_program(LUMARIN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMARIN_PYTHON3)
    find_program(LUMARIN_PYTHON3 NAMES python3 REQUIRED)
endif()

set(LUMARIN_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/lumarin_suite_tests.cmake")

# Test binaries are built in batches: each batch of LUMARIN_UNITY_BATCH test sources is compiled
# as one translation unit that includes them, so GoogleTest's and the libraries' headers are
# parsed once per batch instead of once per file. That is most of a cold build's test CPU time.
# Compiler messages still name the test source and its line.
#
# Every test source shares its batch with others: names at namespace scope (anonymous namespace or
# static included) must differ between the test sources of one binary; give helpers a name that
# says what they are for, or put them in a namespace named after the file. A source that cannot
# share its batch (it defines macros others must not see, say) is built alone by marking it:
#     set_source_files_properties(odd_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# in its folder's CMakeLists.txt, after lumarin_add_test_binary. -DLUMARIN_UNITY=OFF builds
# every test source alone (handy while editing one test over and over).
option(LUMARIN_UNITY "Build the tests' sources in batches" ON)
set(LUMARIN_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one batch")

# lumarin_add_test_binary(NAME SOURCES a_test.cpp ... LIBS lib ...)
# One GoogleTest binary per subsystem; every test suite becomes its own ctest entry, found when
# ctest starts, so a new TEST or suite needs no edit here.
function(lumarin_add_test_binary name)
    if(NOT LUMARIN_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    if(LUMARIN_UNITY)
        set_target_properties(${name} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${LUMARIN_UNITY_BATCH})
        # GCC takes a source included by a batch for a header, and warns of every fixture whose
        # base is in an anonymous namespace as if the header shared it with other files.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        LUMARIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMARIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # The list is made again whenever the binary is newer than it.
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${suites_file}]==] OR
     NOT [==[${suites_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${suites_file}]==] IS_NEWER_THAN [==[${LUMARIN_SUITE_TESTS_SCRIPT}]==] OR
     NOT [==[${suites_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(LUMARIN_TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
    set(LUMARIN_TEST_WORKING_DIR [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
    set(LUMARIN_SUITES_FILE [==[${suites_file}]==])
    include([==[${LUMARIN_SUITE_TESTS_SCRIPT}]==])
  endif()
  include([==[${suites_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# lumarin_add_fuzzer(NAME SOURCES f.cpp LIBS lib ...)
# With LUMARIN_FUZZ the target is a libFuzzer binary; otherwise it is linked with a replay driver
# and runs every file under fuzz/corpus/NAME (kept crashers and seeds) as a regression test.
function(lumarin_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(LUMARIN_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        # The replay driver is compiled once and shared by every target.
        if(NOT TARGET lumarin_fuzz_replay_main)
            add_library(lumarin_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
        endif()
        add_executable(${name} ${F_SOURCES})
            target_link_libraries(${name} PRIVATE lumarin_fuzz_replay_main ${F_LIBS})
        if(LUMARIN_TESTS)
            add_test(NAME ${name}_corpus
                     COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
        endif()
    endif()
endfunction()
