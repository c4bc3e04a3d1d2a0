# Run by ctest (through the directory's TEST_INCLUDE_FILES) before any test starts: lists the
# suites of one GoogleTest binary and writes one ctest entry per suite to LUMARIN_SUITES_FILE.
#
# A suite runs in one process ("Suite.*"), so the sanitizer runtime starts once per suite rather
# than once per test; gtest still names every failing test in the output.
#
# Inputs (set by the include file lumarin_add_test_binary writes):
#   LUMARIN_TEST_EXECUTABLE, LUMARIN_TEST_WORKING_DIR, LUMARIN_SUITES_FILE

execute_process(
    COMMAND "${LUMARIN_TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${LUMARIN_TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${LUMARIN_TEST_EXECUTABLE} failed (${result}):\n"
                        "${listing}${listing_errors}")
endif()

# Gtest counts a suite whose every test skipped as passing none and skipping all; only then is the
# entry reported as skipped. A suite where some tests ran (or failed) reports as passed (or failed).
set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(entries "")
function(add_entry name filter)
    list(FIND entries "${name}" seen)
    if(NOT seen EQUAL -1)
        return()
    endif()
    set(entries ${entries} "${name}" PARENT_SCOPE)
    string(APPEND script
        "add_test([==[${name}]==] [==[${LUMARIN_TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES\n"
        "    WORKING_DIRECTORY [==[${LUMARIN_TEST_WORKING_DIR}]==]\n"
        "    SKIP_REGULAR_EXPRESSION [==[${all_skipped}]==])\n")
    if(name MATCHES "(^|/)DISABLED_")
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
    set(script "${script}" PARENT_SCOPE)
endfunction()
set(suite "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
        # A suite: in column one, ending in '.', perhaps followed by "# TypeParam = ...".
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+/[0-9]+)( .*)?$" AND suite)
        # A value-parameterised test's instances are often shards of one long check, written so
        # that ctest spreads them over the cores: each gets an entry of its own.
        add_entry("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  [^ ]" AND suite)
        add_entry("${suite}" "${suite}.*")
    endif()
endforeach()
file(WRITE "${LUMARIN_SUITES_FILE}" "${script}")
