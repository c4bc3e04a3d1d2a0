/*
 * Lists the members of a zip archive and inflates single members on request, from disk or from
 * bytes in memory, through minizip with its file access replaced by the functions here. The
 * constructor fills the member list from an index blob or, failing that, from the archive's
 * directory, then sorts it; after that the list does not change and lookups take no lock. Reads
 * share one minizip handle, whose current position is state, so opening, seeking and inflating
 * happen under the catalogue's lock. With a blob the archive is opened at the first read.
 */
#include "zip_catalogue.h"

#include <sys/stat.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "char_buffer.h"
#include "file_pattern.h"
#include "file_system.h"
#include "lock.h"
#include "log.h"
#include "path.h"

namespace {

// The smallest central-directory record: what a lying entry count is bounded by.
constexpr uint64_t min_directory_record = 46;
// The smallest member record of an index blob (empty name).
constexpr size_t min_blob_record = 4 + 4 + 8 + 8 + 4 + 4;
// Members are inflated in pieces of this size (minizip reads at most 4 GiB at once).
constexpr uint64_t read_piece = 1u << 20;

// --- minizip over the system's file opening --------------------------------------------------

voidpf file_open(voidpf, const void* filename, int mode) {
    // The mode is a set of bits, so only the read/write part is compared. Anything but plain
    // reading is refused.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    FILE* f = fopen_utf8(static_cast<const char*>(filename), "rb");
    if (!f)
        return nullptr;
    // A FIFO or a device would block the reader: regular files only.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Returns fewer bytes than asked at the end of the file or on an error; minizip tells the two
// apart through file_error.
uLong file_read(voidpf, voidpf stream, void* buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}

// Fills the write slot of both function tables. Neither open function accepts a writing mode, so
// no data can go through it.
uLong file_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T file_tell(voidpf, voidpf stream) {
    off_t pos = ftello(static_cast<FILE*>(stream));
    // A failed ftello becomes the largest unsigned value, minizip's mark for an error.
    return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long file_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    // minizip's origins are translated rather than passed on, as they are its own constants. The
    // result follows its convention: 0 for success, anything else for failure.
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                 : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                    : SEEK_SET;
    // minizip moves backwards by passing a negative offset through the unsigned type.
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int file_close(voidpf, voidpf stream) {
    return std::fclose(static_cast<FILE*>(stream));
}

int file_error(voidpf, voidpf stream) {
    return std::ferror(static_cast<FILE*>(stream));
}

zlib_filefunc64_def disk_functions() {
    zlib_filefunc64_def f{};
    f.zopen64_file = file_open;
    f.zread_file = file_read;
    f.zwrite_file = file_write;
    f.ztell64_file = file_tell;
    f.zseek64_file = file_seek;
    f.zclose_file = file_close;
    f.zerror_file = file_error;
    f.opaque = nullptr;
    return f;
}

// --- minizip over bytes in memory ---------------------------------------------------------------

struct memory_stream {
    const unsigned char* data;
    uint64_t size;
    uint64_t pos;
};

voidpf memory_open(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // `opaque` is the pointer that memory_functions stored, and the file name is ignored. The
    // stream copies begin and size, so later calls do not need the substring object.
    const substring* bytes = static_cast<const substring*>(opaque);
    return new memory_stream{reinterpret_cast<const unsigned char*>(bytes->begin), bytes->size(),
                             0};
}

uLong memory_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<memory_stream*>(stream);
    // Clipped to what is left: with 100 bytes and position 90, a request for 64 gives 10. At the
    // end it gives 0, and the copy is skipped because `data` may then be null.
    uint64_t n = s->pos >= s->size ? 0 : std::min<uint64_t>(size, s->size - s->pos);
    if (n > 0)
        std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<uLong>(n);
}

ZPOS64_T memory_tell(voidpf, voidpf stream) {
    return static_cast<memory_stream*>(stream)->pos;
}

long memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<memory_stream*>(stream);
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? static_cast<int64_t>(s->pos)
                   : origin == ZLIB_FILEFUNC_SEEK_END ? static_cast<int64_t>(s->size)
                                                      : 0;
    // minizip moves backwards by passing a negative offset through the unsigned type.
    int64_t delta = static_cast<int64_t>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_SET && delta < 0)
        return -1;
    // The limits are compared before adding, so a huge offset cannot overflow. From the end of 100
    // bytes, -22 leads to position 78, while 1 or -101 is refused and the position stays where it
    // was.
    if (delta < -base || delta > static_cast<int64_t>(s->size) - base)
        return -1;
    s->pos = static_cast<uint64_t>(base + delta);
    return 0;
}

int memory_close(voidpf, voidpf stream) {
    delete static_cast<memory_stream*>(stream);
    return 0;
}

int memory_error(voidpf, voidpf) {
    return 0;
}

zlib_filefunc64_def memory_functions(const substring* bytes) {
    zlib_filefunc64_def f{};
    f.zopen64_file = memory_open;
    f.zread_file = memory_read;
    f.zwrite_file = file_write;
    f.ztell64_file = memory_tell;
    f.zseek64_file = memory_seek;
    f.zclose_file = memory_close;
    f.zerror_file = memory_error;
    f.opaque = const_cast<substring*>(bytes);
    return f;
}

// A member name that cannot escape its package and names one file or folder: no empty, "." or
// ".." component (a folder entry's one trailing '/' aside), no leading '/', no backslash, no NUL.
bool safe_member_name(substring name) {
    if (name.empty() || name[0] == '/')
        return false;
    const char* p = name.begin;
    while (p < name.end) {
        const char* e = p;
        while (e < name.end && *e != '/') {
            if (*e == '\\' || *e == '\0')
                return false;
            ++e;
        }
        substring part(p, e);
        // "a/b/" yields the parts a and b and is accepted, as the loop ends before a third part
        // begins. "a//b" yields an empty part in the middle and is refused.
        if (part.empty() || part == substring(".") || part == substring(".."))
            return false;
        if (e == name.end)
            break;
        p = e + 1; // a name ending in '/' stops here: the folder entry's final separator
    }
    return true;
}

// minizip compares the 32-bit size fields with (unsigned long)-1, which never matches on a 64-bit
// system, so the sizes of zip64 members are taken from their extra field here: block 0x0001
// holds the uncompressed and then the compressed size, each present only when its 32-bit field
// is 0xffffffff.
void apply_zip64_sizes(const std::string& extra, ZPOS64_T& uncompressed, ZPOS64_T& compressed) {
    constexpr ZPOS64_T saturated = 0xffffffffu;
    byte_reader in(extra.data(), extra.size());
    // Each block has a 4-byte header, little-endian: 01 00 10 00 means id 1 and 16 bytes of data.
    // Fewer than 4 bytes left cannot hold another block.
    while (in.remaining() >= 4) {
        uint32_t id = in.read_u8();
        id |= static_cast<uint32_t>(in.read_u8()) << 8;
        uint32_t length = in.read_u8();
        length |= static_cast<uint32_t>(in.read_u8()) << 8;
        // A block longer than the field ends the search, and the sizes keep their 32-bit values.
        if (length > in.remaining())
            return;
        if (id != 0x0001) {
            in.skip(length);
            continue;
        }
        // A reader limited to this block, so that a short one cannot take bytes from its
        // neighbour.
        byte_reader block(extra.data() + in.offset(), length);
        // The order of these two reads matters. If only the compressed size is saturated, the
        // first 8 bytes belong to it and the first test must not consume them.
        if (uncompressed == saturated && block.remaining() >= 8)
            uncompressed = block.read_u64();
        if (compressed == saturated && block.remaining() >= 8)
            compressed = block.read_u64();
        return;
    }
}

} // namespace

// Takes a full year and a month counted from 0, as minizip delivers them, in local time. mktime
// converts the day's midnight and the time of day is added afterwards, so the midnight offset from
// UTC holds for the whole day, even one on which the clocks change.
int64_t zip_time_to_filetime(int year, int month, int day, int hour, int minute, int second) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month;
    date.tm_mday = day;
    // Leaves it to the C library whether daylight saving applies at that midnight.
    date.tm_isdst = -1;
    // mktime reads and may reload the process's time zone state; members are listed on several
    // I/O workers at once, so the conversions take turns.
    static std::mutex time_zone_lock;
    int64_t seconds;
    {
        std::lock_guard<std::mutex> guard(time_zone_lock);
        seconds = static_cast<int64_t>(std::mktime(&date));
    }
    seconds += static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
    // FILETIME counts 100-nanosecond steps from 1601, and the constant is the seconds from there
    // to 1970. Second 0 of 1970 becomes 116444736000000000.
    return (seconds + 11644473600LL) * 10000000LL;
}

zip_catalogue::zip_catalogue(substring archive_path, name_order order, const void* blob,
                             size_t blob_length)
    : m_order(order) {
    new_critical_section(&m_lock);
    const char* copy = arena_copy_cstring(archive_path, m_storage);
    m_archive_path = substring(copy, copy + archive_path.size());
    // A blob that is refused costs nothing but the attempt: the directory is read instead, as if
    // none had been given.
    if (blob && read_blob(blob, blob_length)) {
        m_from_blob = true;
    } else {
        read_directory();
    }
    sort_members();
}

// Keeps a view of `bytes`, not a copy, so the caller must keep them alive as long as the
// catalogue: later reads inflate from them.
zip_catalogue::zip_catalogue(memory_tag, substring archive_path, substring bytes, name_order order)
    : m_order(order), m_memory(bytes), m_in_memory(true) {
    new_critical_section(&m_lock);
    m_archive_path = arena_copy_substring(archive_path, m_storage);
    read_directory();
    sort_members();
}

SP<zip_catalogue> zip_catalogue::from_memory(substring archive_path, substring bytes,
                                             name_order order) {
    return SP<zip_catalogue>(new zip_catalogue(memory_tag{}, archive_path, bytes, order));
}

zip_catalogue::~zip_catalogue() {
    if (m_archive) {
        // A member must be closed before its archive. The call merely returns an error when none
        // is open.
        unzCloseCurrentFile(m_archive);
        unzClose(m_archive);
    }
    delete_critical_section(&m_lock);
}

// Returns null when the archive cannot be opened. Callers hold m_lock and store the result in
// m_archive, which the destructor closes.
void* zip_catalogue::open_archive() {
    // minizip copies this table, so a local one is enough.
    zlib_filefunc64_def functions = m_in_memory ? memory_functions(&m_memory) : disk_functions();
    // The path was copied with a terminator.
    return unzOpen2_64(m_in_memory ? "" : m_archive_path.begin, &functions);
}

bool zip_catalogue::read_blob(const void* blob, size_t length) {
    byte_reader in(blob, length);
    uint32_t count = in.read_u32();
    // Checked before reserving, so a wrong count cannot ask for a huge allocation. A record takes
    // at least 32 bytes, so 100 remaining bytes allow a count of 3 at most.
    if (count > in.remaining() / min_blob_record)
        return false;
    // Collected apart and moved in at the end, so a refused blob leaves m_members empty for
    // read_directory. Names already copied stay in the arena, unused.
    std::vector<zip_member> members;
    members.reserve(count);
    std::string name;
    for (uint32_t i = 0; i < count; ++i) {
        // The fields must be read in the order in which write_index writes them.
        in.read_string(name);
        zip_member m;
        m.crc32 = in.read_u32();
        m.size = in.read_u64();
        m.modification_time = in.read_i64();
        m.directory_position = in.read_u32();
        m.file_number = in.read_u32();
        if (in.overran() || !safe_member_name(name))
            return false;
        m.name = arena_copy_substring(name, m_storage);
        members.push_back(m);
    }
    // Bytes left over mean that the blob does not have this layout, so it is refused whole.
    if (in.overran() || !in.at_end())
        return false;
    m_members = std::move(members);
    return true;
}

void zip_catalogue::read_directory() {
    // Set even if opening fails, so that later reads do not try again. It needs no lock here: only
    // the constructors call this method, before another thread can see the object.
    m_opened = true;
    void* archive = nullptr;
    {
        critical_section_guard guard(&m_lock);
        archive = open_archive();
        m_archive = archive;
    }
    if (!archive) {
        log_line() << "zip package " << m_archive_path.view() << ": cannot be opened";
        return;
    }
    unz_global_info64 global{};
    uint64_t archive_size = 0;
    if (m_in_memory) {
        archive_size = m_memory.size();
    } else {
        file_info info;
        if (stat_file(m_archive_path, info) && info.size > 0)
            archive_size = static_cast<uint64_t>(info.size);
    }
    // The entry count is the archive's own claim, so it is capped by how many records fit: 4600
    // bytes allow 100. This only sizes the reservation; the loop below decides how many members
    // there are.
    if (unzGetGlobalInfo64(archive, &global) == UNZ_OK)
        m_members.reserve(
            std::min<uint64_t>(global.number_entry, archive_size / min_directory_record));

    size_t skipped = 0;
    std::string name;
    std::string extra;
    int err = unzGoToFirstFile(archive);
    // Leaving by `break` keeps `err` at UNZ_OK, which is not the end-of-list code, so the check
    // after the loop reports those exits as damage too. Members found before the damage are kept.
    while (err == UNZ_OK) {
        unz_file_info64 info{};
        // The first call fetches only the lengths; the second, with buffers of that size, fills in
        // the name and the extra field.
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // The whole name, however long (the format caps it at 16 bits), and the extra field.
        name.assign(info.size_filename, '\0');
        extra.assign(info.size_file_extra, '\0');
        if ((info.size_filename > 0 || info.size_file_extra > 0) &&
            unzGetCurrentFileInfo64(archive, &info, name.data(), static_cast<uLong>(name.size()),
                                    extra.data(), static_cast<uLong>(extra.size()), nullptr,
                                    0) != UNZ_OK)
            break;
        apply_zip64_sizes(extra, info.uncompressed_size, info.compressed_size);
        // The position lets a later read jump straight to this member without walking the
        // directory.
        unz64_file_pos pos{};
        if (unzGetFilePos64(archive, &pos) != UNZ_OK)
            break;
        if (safe_member_name(name)) {
            zip_member m;
            m.name = arena_copy_substring(name, m_storage);
            m.crc32 = static_cast<uint32_t>(info.crc);
            m.size = info.uncompressed_size;
            m.modification_time = zip_time_to_filetime(
                static_cast<int>(info.tmu_date.tm_year), static_cast<int>(info.tmu_date.tm_mon),
                static_cast<int>(info.tmu_date.tm_mday), static_cast<int>(info.tmu_date.tm_hour),
                static_cast<int>(info.tmu_date.tm_min), static_cast<int>(info.tmu_date.tm_sec));
            m.directory_position = pos.pos_in_zip_directory;
            m.file_number = pos.num_of_file;
            m_members.push_back(m);
        } else {
            ++skipped;
        }
        err = unzGoToNextFile(archive);
    }
    if (err != UNZ_END_OF_LIST_OF_FILE || skipped > 0) {
        log_line log;
        log << "zip package " << m_archive_path.view() << ":";
        if (err != UNZ_END_OF_LIST_OF_FILE)
            log << " damaged directory after " << m_members.size() << " members;";
        if (skipped > 0)
            log << " " << skipped << " members with unsafe names left out";
    }
}

// Puts the list in the order that the binary search in find_member depends on, so it must run
// after either source has filled it and before any lookup.
void zip_catalogue::sort_members() {
    name_order order = m_order;
    std::stable_sort(
        m_members.begin(), m_members.end(),
        [order](const zip_member& a, const zip_member& b) { return order(a.name, b.name) < 0; });
    // A name stored more than once (equal under the order) keeps its first copy in the archive,
    // the one the stable sort left in front, so that listing, stat and reads agree on it.
    auto last = std::unique(
        m_members.begin(), m_members.end(),
        [order](const zip_member& a, const zip_member& b) { return order(a.name, b.name) == 0; });
    m_members.erase(last, m_members.end());
}

// Tells whether opening was attempted, not whether it succeeded.
bool zip_catalogue::archive_opened() const {
    critical_section_guard guard(&m_lock);
    return m_opened;
}

// The binary search finds the first member not below `path`, which may be a different name or the
// end, hence the check for equality. The pointer stays valid as long as the catalogue, since the
// list is fixed after construction.
const zip_member* zip_catalogue::find_member(substring path) const {
    name_order order = m_order;
    auto it = std::lower_bound(
        m_members.begin(), m_members.end(), path,
        [order](const zip_member& m, substring p) { return order(m.name, p) < 0; });
    if (it == m_members.end() || order(it->name, path) != 0)
        return nullptr;
    return &*it;
}

// Matches the last component of each name, so a pattern cannot select by folder. Results are
// appended to `out` in sorted order; what was there remains.
void zip_catalogue::find_members(substring pattern, std::vector<const zip_member*>& out) const {
    for (const zip_member& m : m_members) {
        if (pattern.empty() || glob_match_nocase(pattern, path_basename(m.name)))
            out.push_back(&m);
    }
}

bool zip_catalogue::write_index(byte_buffer& out) const {
    constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();
    out.write_u32(static_cast<uint32_t>(m_members.size()));
    for (const zip_member& m : m_members) {
        // Positions get 32 bits in the blob, so an archive whose directory lies beyond 4 GiB
        // cannot be indexed. On false, `out` already holds the count and perhaps some records, and
        // the caller must discard it.
        if (m.directory_position > u32_max || m.file_number > u32_max)
            return false;
        out.write_substring(m.name);
        out.write_u32(m.crc32);
        out.write_u64(m.size);
        out.write_i64(m.modification_time);
        out.write_u32(static_cast<uint32_t>(m.directory_position));
        out.write_u32(static_cast<uint32_t>(m.file_number));
    }
    return true;
}

// The common part of both read_member forms: `alloc` is called at most once, with the member's
// size, and returns where to inflate to. It runs under the lock and only after the member has been
// opened. On false the buffer may be partly filled, and the callers empty it.
template <class Alloc>
bool zip_catalogue::read_member_into(substring path, uint64_t max_size, Alloc alloc) {
    const zip_member* m = find_member(path);
    // The size is tested before any memory is requested. Half the range of size_t leaves room for
    // the extra byte that one caller adds.
    if (!m || m->size > max_size || m->size > std::numeric_limits<size_t>::max() / 2)
        return false;
    critical_section_guard guard(&m_lock);
    // The first read after a blob opens the archive. A failed attempt is not repeated, and every
    // later read then returns false.
    if (!m_opened) {
        m_opened = true;
        m_archive = open_archive();
    }
    if (!m_archive)
        return false;
    unz64_file_pos pos{m->directory_position, m->file_number};
    if (unzGoToFilePos64(m_archive, &pos) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(m_archive) != UNZ_OK)
        return false;
    char* out = alloc(static_cast<size_t>(m->size));
    uint64_t done = 0;
    bool ok = true;
    while (done < m->size) {
        // A member of 2.5 MiB is read in pieces of at most 1 MiB, 1 MiB and 0.5 MiB; `done`
        // advances by what really arrived, which may be less.
        unsigned piece = static_cast<unsigned>(std::min(read_piece, m->size - done));
        int n = unzReadCurrentFile(m_archive, out + done, piece);
        // 0 means that the data ended before the listed size and a negative value is an error;
        // both fail the read.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    // minizip checks the CRC-32 only when its own idea of the size was reached (not for zip64
    // members, whose sizes it misreads), so it is checked here as well.
    int closed = unzCloseCurrentFile(m_archive);
    if (!ok || (closed != UNZ_OK && closed != UNZ_CRCERROR))
        return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Fed in pieces because zlib takes a 32-bit length. An empty member skips the loop, and its
    // stored CRC must then be 0.
    for (uint64_t at = 0; at < m->size; at += read_piece) {
        uInt piece = static_cast<uInt>(std::min(read_piece, m->size - at));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out + at), piece);
    }
    // The expected CRC comes from the member list, so after a load from a blob this also catches
    // an archive whose content no longer matches the index.
    return closed == UNZ_OK && static_cast<uint32_t>(crc) == m->crc32;
}

bool zip_catalogue::read_member(substring path, char_buffer& out, uint64_t max_size) {
    out.clear();
    bool ok = read_member_into(path, max_size, [&](size_t n) { return out.resize_for_write(n); });
    // Drops partly inflated or mismatching bytes, so the caller sees either the whole member or
    // nothing.
    if (!ok)
        out.clear();
    return ok;
}

bool zip_catalogue::read_member(substring path, std::unique_ptr<char[]>& out, int64_t& length,
                                uint64_t max_size) {
    out.reset();
    length = 0;
    size_t size = 0;
    bool ok = read_member_into(path, max_size, [&](size_t n) {
        // One byte more, so that an empty member still gets a non-null array.
        out.reset(new char[n + 1]);
        size = n;
        return out.get();
    });
    if (!ok) {
        out.reset();
        return false;
    }
    // Set after success only; on failure the caller gets a null array and length 0.
    length = static_cast<int64_t>(size);
    return true;
}
