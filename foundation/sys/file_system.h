#pragma once
// Synchronous file-system primitives over internal paths (POSIX absolute paths as UTF-8 bytes;
// names that are not valid UTF-8 pass through byte for byte). Every function runs on the calling
// thread, reports failure through its result and logs nothing; the asynchronous file system runs
// them on its I/O threads.
//
// Times are in FILETIME units: 100-nanosecond intervals since 1601-01-01 UTC, -1 when unknown.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "substring.h"

class arena;
class char_buffer;

// The stat record, also the entry of directory listings.
struct file_info {
    static constexpr uint32_t flag_directory = 1;
    // A symbolic link (on a listing entry: the member itself is a link).
    static constexpr uint32_t flag_link = 2;
    // The name begins with ".".
    static constexpr uint32_t flag_hidden = 4;

    // Over text owned elsewhere: the caller's string for stat_file, the arena for listings.
    substring path;
    int64_t size = -1;
    int64_t modification_time = -1;
    int64_t creation_time = -1;
    // The inode (0 when not looked up).
    uint64_t file_index = 0;
    // The device holding the file (0 when not looked up).
    uint64_t volume_serial = 0;
    uint32_t flags = 0;

    bool is_directory() const { return (flags & flag_directory) != 0; }
    bool is_link() const { return (flags & flag_link) != 0; }
    bool is_hidden() const { return (flags & flag_hidden) != 0; }
};

// The process-wide switch of the "ignore_inodes" setting: when on, directory scans leave the file
// index and volume serial at 0. Written once at start-up.
void set_ignore_inodes(bool on);
bool ignore_inodes();

// A C stream with close-on-exec, or null. "wbx" creates the file exclusively (failing when it
// exists) and returns a "wb" stream; every other mode is passed to fopen.
FILE* fopen_utf8(const char* path, const char* mode);
// The stream's size in bytes, leaving the position at the start; -1 when it cannot be told.
int64_t file_size(FILE* stream);

// Opens a regular file for reading (close-on-exec) and stores its size in *size (if given); -1 for
// anything else. A FIFO, device or directory is refused without waiting: reading one would block or
// never end.
int open_regular_file(substring path, int64_t* size);

// False when `size` bytes could not be held in memory at all (more than the machine's memory and
// swap together): a read of that many bytes fails instead of reaching the allocator.
bool size_fits_in_memory(uint64_t size);

// Reads the whole file into `out` (grown as needed) when it is at most `max_size` bytes. A file
// that reports a size of 0 (those of /proc) is read to its end, under the same cap. On any
// failure (missing, too large, more than memory can hold, short read) the buffer's length is 0
// and the result false.
bool read_whole_file(substring path, char_buffer& out, int64_t max_size);
// As read_whole_file, into an owned string (emptied on failure).
bool read_file_to_string(substring path, std::string& out, int64_t max_size);

// Flags of write_bytes_to_file.
constexpr uint32_t write_durable = 1; // fsync the file (and, when atomic, its directory)
constexpr uint32_t write_atomic = 2;  // write a temporary file beside the target, then rename

// Writes `length` bytes to the file at `path`. A plain write rewrites an existing file in place:
// the new length is reserved first (a full disk fails before a byte changes) and the file is cut
// only after the bytes are written, yet an I/O error or a kill part way leaves it mixed. An atomic
// write leaves the old content in place on any failure:
// - the temporary file ".<pid in hex><n>.tmp" (n = 0..9) is created with mode 0600 in the
//   target's directory and takes the target's mode and (where permitted) owner before the rename,
//   so saving never widens a private file's permissions;
// - a symbolic link is written through: its final target is replaced, the link stays;
// - a file with several hard links is written in place (as a plain write) so that the links stay
//   shared, and so is a writable file in a folder where no temporary file may be created;
// - an existing target that the process may not write is refused.
// On failure errno tells why.
bool write_bytes_to_file(substring path, const void* bytes, size_t length, uint32_t flags);

// When `path` itself is a symbolic link: sets flag_link in *flags (if given) and stores the link's
// target as written in the link in *target (if given). Anything else changes nothing. False only
// when the path does not exist.
bool read_reparse_point(substring path, uint32_t* flags, std::string* target);

// Appends one entry per member of `directory` (never "." or ".."), in the order the file system
// lists them. The entry's path is the member's name, copied into `names`. Size, times and the
// directory flag follow a symbolic link (a dangling one describes the link itself); flag_link
// marks a member that is a link; flag_hidden a name beginning with ".". Directories carry their
// inode and device unless ignore_inodes() is on. A directory that cannot be read adds nothing.
void scan_single_directory(substring directory, std::vector<file_info>& out, arena& names);

// Asked before descending into a directory entry; false keeps the walk out of it.
using descend_filter = bool (*)(const file_info& entry, void* context);

// Lists the tree under `root` depth first. An entry is appended when its name matches `pattern`
// (glob_match_nocase; the empty pattern matches everything); its path is root + "/" + the path
// below it (one trailing '/' of the root dropped), copied into `paths`. With `recurse` every
// directory is entered (matched or not) unless `filter` refuses it; a linked directory is entered
// too, but never one that is its own ancestor, so link cycles end. Without `recurse` only the
// root's members are looked at. The output is sorted by path with substring::compare_nocase
// (paths equal but for ASCII case have no defined order). Unreadable directories are skipped.
void list_directory_recursive(substring root, substring pattern, bool recurse,
                              descend_filter filter, void* filter_context,
                              std::vector<file_info>& out, arena& paths);

// mkdir; false on failure, also when the directory exists.
bool make_directory(substring path);
// Creates every missing directory of an absolute path. False at once for a relative path;
// otherwise the result of creating the final directory (false when it already existed).
bool create_directories(substring path);
// rmdir: the directory must be empty.
bool remove_directory(substring path);
// Deletes a whole tree; links (the root too) are removed, never entered, also when a directory is
// swapped for a link while the walk runs (it goes by directory descriptors, not by paths).
// Failures are ignored.
void remove_directory_recursive(substring path);

std::string get_current_directory();
void set_current_directory(substring path);

// True when the path (links followed) exists and is not / is a directory.
bool path_is_file(substring path);
bool path_is_directory(substring path);

// Fills `info` for the path, links followed: size, both times, flag_directory, flag_hidden; the
// file index and volume serial stay 0 and links are not reported. The record's path is `path`
// itself, so it lives as long as the caller's text. False (record untouched) when the path cannot
// be looked up.
bool stat_file(substring path, file_info& info);

// When `path` is a symbolic link, stores its target as written in the link (one level); otherwise
// appends the path. Callers pass an empty string. Always true.
bool real_path_append(substring path, std::string& out);

// unlink; false on failure.
bool remove_file(substring path);
// rename, replacing an existing target; false on failure.
bool move_file_replace(substring from, substring to);

// FILETIME units of a POSIX time.
int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds);
