/*
 * Names the cache file of a resource and converts between a body and its headered, compressed
 * file. Reading runs from the loader into decode_cache_file, which compares the header with the
 * caller's key before it reserves or inflates anything. Writing runs through encode_cache_file
 * into an atomic write, tried again once the folder has been made. The overloads taking a source
 * size and time only build a key and forward, so the checks live in one place.
 */
#include "cache_file.h"

#include <zlib.h>

#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "char_buffer.h"
#include "resource_loader.h"

namespace {

// Adds up to 40 bytes. The terms follow the order in which encode_cache_file writes and
// decode_cache_file reads the fields, so all three change together.
constexpr size_t header_size = 4 + 4 + 8 + 8 + 8 + 4 + 4;
// deflate never shrinks data by more than about 1032:1, so a stated size beyond that is a lie.
constexpr uint64_t max_inflate_ratio = 1032;

} // namespace

std::string resource_cache_path(substring resource_path, substring suffix,
                                cache_outside_packages outside) {
    const substring packages("Packages/");
    std::string path;
    if (resource_path.starts_with(packages)) {
        path = "Cache/";
        path.append(resource_path.begin + packages.size(), resource_path.end);
    } else if (outside == cache_outside_packages::beside_resource) {
        path = resource_path.to_string();
    } else {
        return path;
    }
    path.append(suffix.begin, suffix.end);
    return path;
}

bool decode_cache_file(substring file, uint32_t magic, const cache_key& key, char_buffer& out) {
    out.clear();
    // Comes before the first read, so that every header field below has its bytes.
    if (file.size() < header_size || file.size() > cache_file_limit)
        return false;
    byte_reader in(file);
    // Each read advances the reader, so the operands must stay in the layout's order.
    if (in.read_u32() != magic || in.read_u32() != key.version || in.read_i64() != key.identity1 ||
        in.read_i64() != key.identity2 || in.read_u64() != key.content_tag)
        return false;
    const uint32_t uncompressed = in.read_u32();
    const uint32_t compressed = in.read_u32();
    // What remains after the header must be exactly the body, which refuses a cut file as well as
    // extra bytes. The product is taken in 64 bits because 1 GiB times 1032 overflows 32; a
    // 31-byte body may claim at most 31 * 1032 = 31992 bytes.
    if (compressed != in.remaining() || uncompressed > cache_file_limit ||
        uncompressed > static_cast<uint64_t>(compressed) * max_inflate_ratio)
        return false;
    out.reserve(uncompressed);
    uLongf dest_length = uncompressed;
    uLong source_length = compressed;
    const int status =
        uncompress2(reinterpret_cast<Bytef*>(out.data()), &dest_length,
                    reinterpret_cast<const Bytef*>(file.begin + in.offset()), &source_length);
    // uncompress2 has replaced both lengths with the bytes it produced and consumed, so a zlib
    // stream that ends before the stated compressed size fails here too.
    if (status != Z_OK || dest_length != uncompressed || source_length != compressed) {
        out.clear();
        return false;
    }
    out.set_size(uncompressed);
    return true;
}

bool encode_cache_file(uint32_t magic, const cache_key& key, substring body, byte_buffer& out) {
    if (body.size() > cache_file_limit)
        return false;
    // compressBound gives the worst case for the buffer; compress2 then lowers `compressed` to the
    // real length, which is what gets stored and appended.
    uLongf compressed = compressBound(static_cast<uLong>(body.size()));
    std::vector<unsigned char> deflated(compressed);
    if (compress2(deflated.data(), &compressed, reinterpret_cast<const Bytef*>(body.begin),
                  static_cast<uLong>(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    // Nothing reaches `out` before this point, so a failure leaves its earlier contents as they
    // were.
    out.reserve(out.size() + header_size + compressed);
    out.write_u32(magic);
    out.write_u32(key.version);
    out.write_i64(key.identity1);
    out.write_i64(key.identity2);
    out.write_u64(key.content_tag);
    out.write_u32(static_cast<uint32_t>(body.size()));
    out.write_u32(static_cast<uint32_t>(compressed));
    out.append(deflated.data(), compressed);
    return true;
}

bool read_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                     const cache_key& key, char_buffer& out) {
    char_buffer file;
    if (!loader.read_file(cache_path, file, cache_file_limit)) {
        // decode_cache_file does not run on this path, so its clearing has to be done here.
        out.clear();
        return false;
    }
    return decode_cache_file(file.str(), magic, key, out);
}

bool write_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                      const cache_key& key, substring body) {
    byte_buffer file;
    if (!encode_cache_file(magic, key, body, file))
        return false;
    constexpr uint32_t atomic = 2;
    if (loader.write_file(cache_path, file.str(), atomic))
        return true;
    // The first cache of a package: make its folder and try once more.
    const char* slash = cache_path.end;
    // Stops just past the last '/': "Cache/P/a.cache" gives the folder "Cache/P". Without a slash
    // it reaches the start, and the call fails with no second write.
    while (slash != cache_path.begin && slash[-1] != '/')
        --slash;
    return slash != cache_path.begin &&
           loader.create_directory(substring(cache_path.begin, slash - 1), true) &&
           loader.write_file(cache_path, file.str(), atomic);
}

namespace {

// Size goes to identity1 and time to identity2 for reading and writing alike; the other two fields
// keep their zero defaults.
cache_key unversioned(int64_t identity1, int64_t identity2) {
    cache_key key;
    key.identity1 = identity1;
    key.identity2 = identity2;
    return key;
}

} // namespace

bool decode_cache_file(substring file, uint32_t magic, int64_t source_size,
                       int64_t source_modification_time, char_buffer& out) {
    return decode_cache_file(file, magic, unversioned(source_size, source_modification_time), out);
}

bool encode_cache_file(uint32_t magic, int64_t source_size, int64_t source_modification_time,
                       substring body, byte_buffer& out) {
    return encode_cache_file(magic, unversioned(source_size, source_modification_time), body, out);
}

bool read_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                     int64_t source_size, int64_t source_modification_time, char_buffer& out) {
    return read_cache_file(loader, cache_path, magic,
                           unversioned(source_size, source_modification_time), out);
}

bool write_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                      int64_t source_size, int64_t source_modification_time, substring body) {
    return write_cache_file(loader, cache_path, magic,
                            unversioned(source_size, source_modification_time), body);
}
