#pragma once
// The compiled pattern-set cache (".rcache"): every own-engine pattern set a syntax's contexts
// use, stored compiled and keyed by its pattern list, so that the next build of the syntax takes
// its sets from the file instead of compiling them.
//
// A derived-data cache file (foundation/resources/cache_file.h) with magic rcache_magic, the
// identity (k_regex_stored_form_version, 0) and the maker version k_regex_compiler_version
// (rcache_key): a file is never stale for its source (a changed pattern list simply finds no
// entry), but one written by a build with another stored form, or whose compilers made other
// programs, is ignored and rebuilt. Body: u32 entry count, then each set in the regex engine's
// stored form (regex_pattern_set::write: its pattern list, program, classes and slot counts).
//
// The file comes from disk and its programs are run, so nothing in it is trusted: every set is
// read by regex_pattern_set::read, which bounds each count by the bytes left and validates the
// program before it may run, and the body must end right after its last set. Any failure drops
// the whole file, silently: the build compiles as if there were none and rewrites it.
//
// Thread-safety: called by the syntax build under the syntax loader's lock; only the process-wide
// pattern-set map is shared, under its own lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context_matcher.h"
#include "substring.h"

class byte_buffer;
class CompiledSyntax;
class resource_loader;

constexpr uint32_t rcache_magic = 0x72637803;

struct cache_key;
// What an ".rcache" file must have been written for: this build's stored form and compilers.
cache_key rcache_key();

// Parses a body into `sets` (replacing its contents). False, with `sets` empty, on any damage.
bool read_rcache_body(substring body, std::vector<SP<SharedPatternSet>>& sets);
// Appends the body holding `sets`.
void write_rcache_body(const std::vector<const SharedPatternSet*>& sets, byte_buffer& out);

// Reads the file at `cache_path` through `loader` into the syntax's pattern-set map, each set
// shared through the process-wide map. Nothing happens for an empty path, a null loader, or a
// missing, stale or damaged file. Returns the number of sets read.
size_t read_rcache(const std::string& cache_path, resource_loader* loader, CompiledSyntax& syntax);

// After a build: when the syntax had to add sets that the file did not give, drops the map's
// entries that none of its contexts' matchers uses and writes the rest. Write failures are not
// reported (the next build compiles again).
void write_rcache(const std::string& cache_path, resource_loader* loader, CompiledSyntax& syntax);
