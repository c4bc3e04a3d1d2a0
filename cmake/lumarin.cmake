# Helpers shared by every subsystem's CMakeLists.

# The system's Python 3 runs the differential tests; another Python may stand first on PATH.
find_program(LUMARIN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMARIN_PYTHON3)
    find_program(LUMARIN_PYTHON3 NAMES python3 REQUIRED)
endif()

# lumarin_add_test_binary(NAME SOURCES a_test.cpp ... LIBS lib ...)
# One GoogleTest binary per subsystem; every TEST becomes its own ctest entry.
function(lumarin_add_test_binary name)
    if(NOT LUMARIN_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        LUMARIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMARIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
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
        add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        if(LUMARIN_TESTS)
            add_test(NAME ${name}_corpus
                     COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
        endif()
    endif()
endfunction()
