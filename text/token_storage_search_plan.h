#pragma once
// How the storage searches (token_storage_search.cpp) go about a pattern, for tests and
// benchmarks that compare their ways of running.

#include "token_storage.h"
#include "usubstring.h"

// True when a regular-expression search for `pattern` under the search flags (and no format that
// uses "$`") tries boost only at the starts a required literal run allows; false when boost scans
// the whole range. Literal patterns of 1 to 63 code points never reach boost and are not asked
// about.
bool storage_search_uses_prefilter(const ustring& pattern, TokenStorage::search_flags flags);

// Process-wide switch, on by default: off, every regular-expression search lets boost scan the
// whole range. Results are the same either way; only tests and benchmarks turn it off.
void set_storage_search_prefilter(bool enabled);

// Process-wide switch, on by default: off, the scans for literal runs compare one code point at a
// time even where the processor has 512-bit vectors, so tests can run both ways.
void set_storage_search_wide_scan(bool enabled);
