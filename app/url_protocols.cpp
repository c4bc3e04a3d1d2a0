#include "url_protocols.h"

#include "char_buffer.h"
#include "file_system.h"
#include "resource_loader.h"

namespace {

constexpr size_t file_scheme_length = 7;     // "file://"
constexpr size_t resource_scheme_length = 6; // "res://"

// The cut is capped at the length of the URL: with n = 7 a 6-character text gives an empty path
// instead of a start beyond the end.
substring after(substring url, size_t n) {
    return substring(url.begin + std::min(n, url.size()), url.end);
}

class file_protocol : public url_protocol {
public:
    explicit file_protocol(async_file_system* file_system) : m_file_system(file_system) {}
    const char* scheme() const override { return "file://"; }
    bool read(substring url, char_buffer& out, uint64_t max_size) override {
        return read_whole_file(after(url, file_scheme_length), out, clamp(max_size));
    }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override {
        substring path = after(url, file_scheme_length);
        if (m_file_system) {
            m_file_system->read_file(path, std::move(callback), clamp(max_size), 0);
            return;
        }
        // Without a file system the read happens here and now. The callback gets on_read_async
        // first, then on_read, both on the calling thread. A failed read is reported as null data
        // with size 0. The data belongs to the local buffer, so it is gone once this method
        // returns.
        char_buffer bytes;
        bool ok = read_whole_file(path, bytes, clamp(max_size));
        const char* data = ok ? bytes.data() : nullptr;
        size_t size = ok ? bytes.size() : 0;
        callback->on_read_async(path, data, size);
        callback->on_read(path, data, size);
    }
    bool resolve(substring url, char_buffer& out) override {
        // Appends the path as it stands and reports success without looking at the disk.
        out.append(after(url, file_scheme_length));
        return true;
    }

private:
    // The file calls take a signed size. A plain cast would turn UINT64_MAX into -1; here it
    // becomes INT64_MAX.
    static int64_t clamp(uint64_t max_size) {
        return static_cast<int64_t>(std::min<uint64_t>(max_size, INT64_MAX));
    }
    async_file_system* m_file_system;
};

class resource_protocol : public url_protocol {
public:
    explicit resource_protocol(resource_loader& loader) : m_loader(loader) {}
    const char* scheme() const override { return "res://"; }
    bool read(substring url, char_buffer& out, uint64_t max_size) override {
        return m_loader.read_file(after(url, resource_scheme_length), out, max_size);
    }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override {
        m_loader.read_file_async(after(url, resource_scheme_length), std::move(callback), max_size);
    }
    bool resolve(substring url, char_buffer& out) override {
        return m_loader.resolve_path(after(url, resource_scheme_length), out);
    }

private:
    resource_loader& m_loader;
};

} // namespace

std::unique_ptr<url_protocol> make_file_protocol(async_file_system* file_system) {
    return std::make_unique<file_protocol>(file_system);
}

std::unique_ptr<url_protocol> make_resource_protocol(resource_loader& loader) {
    return std::make_unique<resource_protocol>(loader);
}

void register_application_url_protocols(resource_loader& main_tree) {
    register_url_protocol(make_file_protocol(main_tree.file_system()));
    register_url_protocol(make_resource_protocol(main_tree));
}
