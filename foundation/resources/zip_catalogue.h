#pragma once
// zip_catalogue: the in-memory index of one zip package (a ".lumarin-package" archive), so that
// any member is found without scanning the archive and read by jumping straight to it.
//
// The index is built once, either from the archive's central directory or from an index blob kept
// in the start-up cache, and never changes afterwards: lookups need no lock. Member reads share
// one archive handle that stays open from the first read on; the catalogue's lock is held from
// opening the archive to closing the member, so reads of one package run one at a time while
// reads of different packages run in parallel.
//
// Archives are outside input. Member names holding an empty, "." or ".." component, a leading
// '/', a backslash or a NUL are left out of the index; a truncated or lying central directory
// gives the members listed before the damage; every member read checks the member's CRC-32, so
// corrupt data fails the read. A name stored more than once (equal under the name order) is
// indexed once, as its first copy in the archive. Each archive with such damage logs one line.
// Positions are kept in 64 bits (zip64 archives); an index whose positions do not fit the blob's
// 32-bit fields is not written to a blob.
//
// Index blob (little-endian, byte_buffer/byte_reader): u32 member count, then per member in
// member order: u32 name length, name bytes, u32 CRC-32, u64 size, u64 modification time,
// u32 central-directory position, u32 file number. A blob that runs short, leaves bytes over or
// holds a member name the archive could not have held is ignored and the directory read instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "arena.h"
#include "ref_counted.h"
#include "substring.h"

class byte_buffer;
class char_buffer;
struct critical_section;

// Three-way comparison of two names (negative, zero, positive).
using name_order = int (*)(substring a, substring b);

struct zip_member {
    // The member's path inside the archive, as stored ("dir/" for a folder entry); in the
    // catalogue's storage.
    substring name;
    uint32_t crc32 = 0;
    // Uncompressed size in bytes.
    uint64_t size = 0;
    // FILETIME units (100 ns since 1601), from the stored local date and time.
    int64_t modification_time = 0;
    // Where minizip finds the member again.
    uint64_t directory_position = 0;
    uint64_t file_number = 0;
};

class zip_catalogue : public ref_counted {
public:
    // The index of the archive at `archive_path` (an internal path). With a blob that reads whole,
    // the archive is not touched until the first member read; otherwise its directory is read now.
    zip_catalogue(substring archive_path, name_order order, const void* blob = nullptr,
                  size_t blob_length = 0);
    // The index of an archive held in memory; `bytes` must outlive the catalogue. `archive_path`
    // only names the archive in log lines.
    static SP<zip_catalogue> from_memory(substring archive_path, substring bytes, name_order order);
    ~zip_catalogue() override;

    // Member whose name equals `path` under the name order, or null.
    const zip_member* find_member(substring path) const;
    // Appends, in member order, every member whose last path component (a folder entry's name
    // before its final '/') matches `pattern` with glob_match_nocase; an empty pattern takes all.
    void find_members(substring pattern, std::vector<const zip_member*>& out) const;
    // Writes the index blob; false (with nothing useful written) when a position does not fit.
    bool write_index(byte_buffer& out) const;

    // Reads a whole member. Fails without touching the archive when the member is missing or
    // larger than `max_size`; fails when it cannot be positioned, opened or read in full, or when
    // its CRC-32 does not match. `out` is emptied on failure. Any thread.
    bool read_member(substring path, char_buffer& out, uint64_t max_size);
    // As above, into a new array (null and length 0 on failure).
    bool read_member(substring path, std::unique_ptr<char[]>& out, int64_t& length,
                     uint64_t max_size);

    const std::vector<zip_member>& members() const { return m_members; }
    substring archive_path() const { return m_archive_path; }
    name_order order() const { return m_order; }
    // True once an attempt to open the archive was made.
    bool archive_opened() const;
    // True when the index came from a blob.
    bool built_from_blob() const { return m_from_blob; }
    // What the archive file was when indexed (its size, time, inode and change time mixed), so
    // that members of a repacked archive are known apart from the old ones even where their
    // stored times and CRC-32s agree. Set once by whoever built the index, before it is shared.
    void set_archive_identity(uint64_t identity) { m_archive_identity = identity; }
    uint64_t archive_identity() const { return m_archive_identity; }

private:
    struct memory_tag {};
    zip_catalogue(memory_tag, substring archive_path, substring bytes, name_order order);

    void read_directory();
    bool read_blob(const void* blob, size_t length);
    void sort_members();
    void* open_archive();
    template <class Alloc> bool read_member_into(substring path, uint64_t max_size, Alloc alloc);

    critical_section* m_lock = nullptr;
    substring m_archive_path;
    name_order m_order;
    void* m_archive = nullptr;
    bool m_opened = false;
    bool m_from_blob = false;
    uint64_t m_archive_identity = 0;
    // Set for an archive held in memory.
    substring m_memory;
    bool m_in_memory = false;
    arena m_storage{4096};
    std::vector<zip_member> m_members;
};

// FILETIME units of a zip member's local date and time (month 0-11, the full year).
int64_t zip_time_to_filetime(int year, int month, int day, int hour, int minute, int second);
