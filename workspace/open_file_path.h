#pragma once
// How a path handed to a window's open operations is read: a trailing position suffix
// ("file.c:12:5"), the "<untitled N>" name of an unsaved buffer, the folder a relative path is
// taken from, and whether the file is an image.
//
// A position is only a trailing ":digits" or ":digits:digits"; a colon anywhere else belongs to
// the file's name ("/tmp/a:b" is a file of that name). Pure string rules, any thread, except
// resolve_open_path, which asks the file system whether the whole name exists.

#include <cstdint>
#include <optional>
#include <string>

#include "substring.h"

// A path split into its file and a 0-based caret position; row -1 when there is none.
struct open_position {
    std::string path;
    int32_t row = -1;
    int32_t column = -1;
    // A position suffix was cut off the path.
    bool split = false;
};

// Splits a trailing ":row" or ":row:column" (1-based decimal numbers) off `path`: row and column
// become 0-based, a missing column or a column of 0 giving column 0. A row of 0 gives row -1 (no
// caret move; the suffix is still cut off). When the path has no such suffix it comes back
// unchanged with row -1. Only a suffix after a non-empty name counts: ":12" is a name.
open_position split_encoded_position(substring path);

// The buffer id named by "<untitled N>": N must be 1 to 10 decimal digits and fit 32 bits.
// Anything else (no digits, a sign, an id beyond 32 bits, no closing '>') names no buffer and is a
// literal path.
std::optional<uint32_t> untitled_buffer_id(substring path);

// A path beginning with "<untitled" stays as it is; any other path is joined to `directory` (the
// last used directory), an absolute path replacing it.
std::string normalize_open_path(substring path, substring directory);

// Whether a file of this name opens as an image: the extension is jpeg, jpg, gif, png, ico or bmp,
// ASCII letters compared without case.
bool is_image_path(substring path);

// The file and caret position an open with the position flag (`with_position`) means: the path is
// normalised against `directory`; a split-off suffix is given up when a file of the whole name
// exists (a file may be called "notes:12").
open_position resolve_open_path(substring path, bool with_position, substring directory);
