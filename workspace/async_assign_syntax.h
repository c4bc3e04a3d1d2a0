#pragma once
// async_assign_syntax: lets the window choose the syntax of a file from its first line while the
// file is still being read.
//
// The reader thread hands the first non-empty line of the file to the UI thread, where `chooser`
// decides, and waits for the answer; the reader then lexes the whole file with the syntax chosen.
// A load that runs on the UI thread itself (synchronously) asks the chooser directly. The wait is
// bounded: when the UI thread does not answer within `wait_ms` the file keeps the syntax it had,
// and a late answer is dropped.

#include <cstdint>
#include <functional>
#include <string>

#include "ref_counted.h"

class FileBufferSource;
class SyntaxLexer;

// Runs on the UI thread; it may be destroyed on the reader thread. Given the file's path and its
// first line (UTF-8, without the line feed), stores the syntax to use (and its name) and returns
// true, or returns false to keep the current one.
using syntax_chooser = std::function<bool(const std::string& path, const std::string& first_line,
                                          std::string& syntax_name, SP<SyntaxLexer>& syntax)>;

// Installs the first-line callback of the source's next load. UI thread.
void async_assign_syntax(FileBufferSource& source, syntax_chooser chooser, int32_t wait_ms = 10000);
