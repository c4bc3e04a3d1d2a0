/*
 * Loads a property list from its binary cache when the cache key matches the source, and otherwise
 * parses the XML and writes the cache anew. The key is taken from the source before its text is
 * read, and the same key serves both the cache lookup and the later write.
 */
#include "plist_resource.h"

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "parse_exception.h"
#include "plist.h"
#include "resource_loader.h"

std::string plist_cache_path(substring resource_path) {
    return resource_cache_path(resource_path, ".cache", cache_outside_packages::beside_resource);
}

void load_plist_resource(resource_loader& loader, substring resource_path, plist_value& out,
                         plist_document& document, bool use_cache) {
    const std::string cache_path = plist_cache_path(resource_path);
    // A source whose size and time cannot be known cannot validate a cache: it is read afresh.
    file_info source;
    // Besides deciding on the cache, this call fills in the size and time used for the key.
    use_cache = use_cache && loader.stat_file(resource_path, source);
    cache_key key;
    if (use_cache) {
        key.version = plist_cache_version;
        key.identity1 = source.size;
        key.identity2 = source.modification_time;
        key.content_tag = loader.content_tag(resource_path, source);
        char_buffer body;
        if (read_cache_file(loader, cache_path, plist_cache_magic, key, body) &&
            read_plist_cache_body(body.str(), out, document))
            return;
    }
    char_buffer text;
    if (!loader.read_file(resource_path, text, max_configuration_file_size)) {
        // Stays empty when no reason is found, so the message then ends with the path.
        std::string why;
        if (describe_failed_read(loader, resource_path, max_configuration_file_size, why))
            why = ": " + why;
        throw ParseException("Unable to open " + resource_path.to_string() + why);
    }
    // Parsed into a local first, so an exception from the parser leaves the caller's value alone.
    plist_value read;
    parse_plist_xml(resource_path, const_cast<char*>(text.c_str()), read, document);
    if (use_cache) {
        byte_buffer body;
        read.write_cache(body);
        write_cache_file(loader, cache_path, plist_cache_magic, key, body.str());
    }
    out = std::move(read);
}
