#pragma once
// Result navigation in a view: build output and find-in-files results are ordinary views whose
// settings say how a line names a file location. "result_file_regex" captures a file (group 1),
// line (2), column (3) and optionally a message (4) from a line; "result_line_regex" captures a
// line (1), column (2) and message (3) from a line that belongs to the nearest file line above it;
// "result_base_dir" is the directory relative names are joined to. Lines and columns are 1-based
// as written; a missing or unparsable number reads 0.
//
// A pattern that does not compile, or that boost gives up on, never throws out of here: stepping
// reports "No more results" and logs the error; listing logs it and returns what it has.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ustring.h"

class TextBufferView;

struct view_result {
    std::string path;
    int32_t line = 0;
    int32_t column = 0;
    ustring message;
};

// Called at most once per parse with (path, line, column, message).
using view_result_callback =
    std::function<void(const std::string& path, int32_t line, int32_t column, const ustring&)>;

// When on, parsing writes what it found to the log. Process-wide; off by default.
void set_result_regex_logging(bool on);

// Parses the location named by the line holding `point` (or, through "result_line_regex", by it
// and the nearest file line above). True when the callback was called.
bool view_parse_result_at(TextBufferView& view, int64_t point,
                          const view_result_callback& callback);

// Selects the next (or previous) line matching "result_line_regex", else "result_file_regex",
// after the selection's end (before its start), without wrapping, and parses it. At the end
// `status` gets "No more results" and the selection stays. False without "result_file_regex",
// at the end, or when the line found names no location.
bool view_goto_next_result(TextBufferView& view, bool forward, const view_result_callback& callback,
                           const std::function<void(const std::string&)>& status);

// One record per line the pattern matches, in text order, empty when it names no location.
void view_find_all_results(TextBufferView& view, std::vector<view_result>& out);
