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
#
# A batch's headers cost 4 to 10 CPU seconds under the sanitizers; batches of 16 instead of 8
# spend about a fifth less compiling the tests. A build folder keeps the batch size it was
# configured with; configure it again with -DLUMARIN_UNITY_BATCH=16 to take the new one.
option(LUMARIN_UNITY "Build the tests' sources in batches" ON)
set(LUMARIN_UNITY_BATCH 16 CACHE STRING "Test sources compiled together in one batch")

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
# With LUMARIN_FUZZ the target is a libFuzzer binary. Otherwise NAME is an object library whose
# LLVMFuzzerTestOneInput is renamed lumarin_fuzz_entry_NAME, and the targets that link the same
# LIBS share one replay program, lumarin_fuzz_replay_LIBS (the libraries' names joined by "_"):
# "lumarin_fuzz_replay_LIBS NAME fuzz/corpus/NAME" runs every file under the folder (kept crashers
# and seeds) through NAME's entry as a regression test, one test per target. A program per set of
# libraries links once for all its targets, and starts as fast as a program per target did.
function(lumarin_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(LUMARIN_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        return()
    endif()
    string(REPLACE ";" "_" group "${F_LIBS}")
    # A source from outside fuzz/ that two targets of a program share (test support) is compiled
    # once, with the first target that names it.
    get_property(shared_sources GLOBAL PROPERTY LUMARIN_FUZZ_SHARED_SOURCES_${group})
    set(sources "")
    foreach(source IN LISTS F_SOURCES)
        get_filename_component(path "${source}" ABSOLUTE)
        get_filename_component(folder "${path}" DIRECTORY)
        if(NOT folder STREQUAL "${PROJECT_SOURCE_DIR}/fuzz")
            if(path IN_LIST shared_sources)
                continue()
            endif()
            set_property(GLOBAL APPEND PROPERTY LUMARIN_FUZZ_SHARED_SOURCES_${group} "${path}")
        endif()
        list(APPEND sources "${source}")
    endforeach()
    add_library(${name} OBJECT ${sources})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_target_properties(${name} PROPERTIES LUMARIN_TEST_CODE ON)
    target_compile_definitions(${name} PRIVATE
        LLVMFuzzerTestOneInput=lumarin_fuzz_entry_${name}
        LLVMFuzzerInitialize=lumarin_fuzz_initialize_${name})
    get_property(groups GLOBAL PROPERTY LUMARIN_FUZZ_GROUPS)
    if(NOT group IN_LIST groups)
        set_property(GLOBAL APPEND PROPERTY LUMARIN_FUZZ_GROUPS ${group})
        set_property(GLOBAL PROPERTY LUMARIN_FUZZ_LIBS_${group} ${F_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY LUMARIN_FUZZ_TARGETS_${group} ${name})
    get_property(deferred GLOBAL PROPERTY LUMARIN_FUZZ_REPLAY_DEFERRED)
    if(NOT deferred)
        set_property(GLOBAL PROPERTY LUMARIN_FUZZ_REPLAY_DEFERRED ON)
        cmake_language(DEFER CALL lumarin_add_fuzz_replays)
    endif()
    if(LUMARIN_TESTS)
        add_test(NAME ${name}_corpus
                 COMMAND lumarin_fuzz_replay_${group} ${name}
                         ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
endfunction()

# The replay programs, made once every fuzz target of the folder is known: each is replay_main.cpp
# and a table of its targets' names and entries.
function(lumarin_add_fuzz_replays)
    # The driver is compiled once and shared by every program.
    add_library(lumarin_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_include_directories(lumarin_fuzz_replay_main PUBLIC ${PROJECT_SOURCE_DIR}/fuzz)
    get_property(groups GLOBAL PROPERTY LUMARIN_FUZZ_GROUPS)
    foreach(group IN LISTS groups)
        get_property(targets GLOBAL PROPERTY LUMARIN_FUZZ_TARGETS_${group})
        get_property(libs GLOBAL PROPERTY LUMARIN_FUZZ_LIBS_${group})
        set(declarations "")
        set(entries "")
        foreach(target IN LISTS targets)
            string(APPEND declarations
                   "extern \"C\" int lumarin_fuzz_entry_${target}(const uint8_t*, size_t);\n")
            string(APPEND entries "    {\"${target}\", lumarin_fuzz_entry_${target}},\n")
        endforeach()
        set(table "${CMAKE_CURRENT_BINARY_DIR}/lumarin_fuzz_replay_${group}.cpp")
        file(CONFIGURE OUTPUT "${table}" CONTENT
"// Made by cmake/lumarin.cmake: the entries of the fuzz targets that link ${libs}.
#include \"replay_targets.h\"

${declarations}
const lumarin_fuzz_target lumarin_fuzz_targets[] = {
${entries}};
const size_t lumarin_fuzz_target_count = sizeof lumarin_fuzz_targets / sizeof lumarin_fuzz_targets[0];
" @ONLY)
        add_executable(lumarin_fuzz_replay_${group} "${table}")
        target_link_libraries(lumarin_fuzz_replay_${group} PRIVATE
                              lumarin_fuzz_replay_main ${targets} ${libs})
    endforeach()
endfunction()
