// Round trips of real files: every regular file under /usr/include and /usr/share/doc (a fixed
// sample by default; LUMARIN_FULL_ROUND_TRIP=1 walks them all), and generated variants in other
// encodings and line endings, loaded and saved unchanged, must come back byte for byte.
//
// What cannot come back by design is checked instead of skipped: a file whose decode lost bytes
// must be known as such (and Python must agree that the bytes are invalid), and a file with mixed
// line endings must come back with every ending written in the one kind the buffer chose.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "encoding.h"
#include "file_saver.h"
#include "file_test_support.h"
#include "line_ending.h"

using namespace file_test;

namespace {

std::vector<std::string> regular_files_under(const char* root) {
    std::vector<std::string> out;
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(root, options, error), end;
         !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error))
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The line endings of `bytes` read in units of `unit` bytes (1, or 2 for UTF-16 of the given
// order), paired as the loader pairs them: CR LF, LF CR, CR, LF.
struct ending_scan {
    size_t unit;
    bool big_endian;

    uint32_t at(const std::string& bytes, size_t i) const {
        auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
        if (unit == 1)
            return b(i);
        return big_endian ? (b(i) << 8 | b(i + 1)) : (b(i + 1) << 8 | b(i));
    }

    // Calls `visit` (begin, length in units, kind) for every line ending from `start`.
    template <class F> void each(const std::string& bytes, size_t start, F&& visit) const {
        size_t n = (bytes.size() - start) / unit;
        for (size_t k = 0; k < n; ++k) {
            uint32_t c = at(bytes, start + k * unit);
            if (c != '\r' && c != '\n')
                continue;
            uint32_t next = k + 1 < n ? at(bytes, start + (k + 1) * unit) : 0;
            if (c == '\r' && next == '\n') {
                visit(k, 2, line_ending_windows);
                ++k;
            } else if (c == '\n' && next == '\r') {
                visit(k, 2, line_ending_lfcr);
                ++k;
            } else {
                visit(k, 1, c == '\r' ? line_ending_cr : line_ending_unix);
            }
        }
    }

    int kinds(const std::string& bytes, size_t start) const {
        int mask = 0;
        each(bytes, start, [&](size_t, size_t, int kind) { mask |= 1 << kind; });
        return __builtin_popcount(mask);
    }

    // The bytes with every line ending written as `kind`.
    std::string rewrite(const std::string& bytes, size_t start, int kind) const {
        std::string out = bytes.substr(0, start);
        size_t copied = 0;
        usubstring ending = line_ending_text(static_cast<line_ending_kind>(kind));
        each(bytes, start, [&](size_t k, size_t length, int) {
            out.append(bytes, start + copied * unit, (k - copied) * unit);
            for (char32_t c : ending.view()) {
                if (unit == 1) {
                    out.push_back(static_cast<char>(c));
                } else if (big_endian) {
                    out.push_back(0);
                    out.push_back(static_cast<char>(c));
                } else {
                    out.push_back(static_cast<char>(c));
                    out.push_back(0);
                }
            }
            copied = k + length;
        });
        out.append(bytes, start + copied * unit, std::string::npos);
        return out;
    }
};

struct round_trip_totals {
    size_t files = 0;
    size_t identical = 0;
    size_t mixed_endings = 0;
    std::vector<std::pair<std::string, encoding_id>> lossy; // path, encoding
    std::vector<std::string> failures;
};

// Loads `path`, saves the storage to `out` and compares. `expected_text` (UTF-8, LF) is checked
// when given.
void round_trip(const std::string& path, const std::filesystem::path& out, int32_t fallback,
                round_trip_totals& totals, const std::string* expected_text = nullptr) {
    ++totals.files;
    SP<TextBuffer> buffer = load_now(path, 0, fallback);
    std::string original = read_bytes(path);
    if (expected_text && buffer_text(*buffer) != *expected_text)
        totals.failures.push_back(path + ": decoded text differs from Python's");
    const load_defect& defect = buffer->source()->last_load_defect();
    if (defect.kind == load_defect_lossy_decode) {
        totals.lossy.emplace_back(path, static_cast<encoding_id>(buffer->storage().encoding));
        // Saving it over the file must wait for the user's word.
        std::string message;
        save_error_kind kind = save_error_none;
        if (buffer->save(0, save_options(), &message, &kind) || kind != save_error_incomplete_load)
            totals.failures.push_back(path + ": lossy text saved without asking");
        return;
    }
    if (defect.kind != load_defect_none) {
        totals.failures.push_back(path + ": read failed: " + defect.error_text);
        return;
    }
    FileBufferSource target(out.string(), 0);
    save_options options;
    options.atomic = false;
    options.durable = false;
    std::string message;
    save_error_kind kind = save_error_none;
    if (!token_storage_write_file(buffer->storage(), &target, 0, options, message, kind)) {
        totals.failures.push_back(path + ": save failed: " + message);
        return;
    }
    std::string saved = read_bytes(out);
    if (saved == original) {
        ++totals.identical;
        return;
    }
    auto encoding = static_cast<encoding_id>(buffer->storage().encoding);
    bool utf16 = encoding >= encoding_utf16_be && encoding <= encoding_utf16_le_bom;
    ending_scan scan{utf16 ? 2u : 1u,
                     encoding == encoding_utf16_be || encoding == encoding_utf16_be_bom};
    size_t start = encoding == encoding_utf8_bom                                              ? 3
                   : (encoding == encoding_utf16_be_bom || encoding == encoding_utf16_le_bom) ? 2
                                                                                              : 0;
    if (encoding != encoding_hexadecimal && scan.kinds(original, start) > 1 &&
        scan.rewrite(original, start, buffer->storage().line_endings) == saved) {
        ++totals.mixed_endings;
        return;
    }
    totals.failures.push_back(path + ": saved bytes differ (encoding " + encoding_name(encoding) +
                              ", " + std::to_string(original.size()) + " -> " +
                              std::to_string(saved.size()) + " bytes)");
}

// Python's verdict on files the loader found lossy: each must fail to decode strictly in the
// encoding the loader used.
void check_lossy_with_python(const round_trip_totals& totals, const std::filesystem::path& dir) {
    if (totals.lossy.empty())
        return;
    std::string list;
    for (const auto& [path, encoding] : totals.lossy) {
        const char* codec =
            encoding == encoding_utf16_le || encoding == encoding_utf16_le_bom   ? "utf-16-le"
            : encoding == encoding_utf16_be || encoding == encoding_utf16_be_bom ? "utf-16-be"
                                                                                 : "utf-8";
        list += std::string(codec) + "\t" + path + "\n";
    }
    write_bytes(dir / "lossy.txt", list);
    write_bytes(dir / "lossy.py", R"(
import sys
for line in open(sys.argv[1], encoding='utf-8', errors='surrogateescape'):
    codec, path = line.rstrip('\n').split('\t', 1)
    data = open(path.encode('utf-8', 'surrogateescape'), 'rb').read()
    if data[:3] == b'\xef\xbb\xbf' and codec == 'utf-8': data = data[3:]
    if data[:2] in (b'\xff\xfe', b'\xfe\xff') and codec.startswith('utf-16'): data = data[2:]
    try:
        data.decode(codec)
        print('valid ' + path)
    except UnicodeDecodeError:
        pass
)");
    std::string verdict = output_of("/usr/bin/python3 '" + (dir / "lossy.py").string() + "' '" +
                                    (dir / "lossy.txt").string() + "'");
    EXPECT_EQ(verdict, "") << "files Python decodes without error were reported lossy";
}

void report(const round_trip_totals& totals) {
    std::printf("round trip: %zu files, %zu identical, %zu with mixed line endings rewritten, "
                "%zu lossy (not saved), %zu failures\n",
                totals.files, totals.identical, totals.mixed_endings, totals.lossy.size(),
                totals.failures.size());
    for (size_t i = 0; i < totals.failures.size() && i < 20; ++i)
        ADD_FAILURE() << totals.failures[i];
    EXPECT_TRUE(totals.failures.empty());
}

} // namespace

class FileRoundTrip : public file_fixture {};

TEST_F(FileRoundTrip, RealFilesComeBackByteForByte) {
    std::vector<std::string> files = regular_files_under("/usr/include");
    std::vector<std::string> doc = regular_files_under("/usr/share/doc");
    files.insert(files.end(), doc.begin(), doc.end());
    ASSERT_FALSE(files.empty());
    // The whole tree takes minutes under the sanitizers: by default a fixed-seed sample of a
    // thousand files (always with the largest few) stands for it.
    const char* full = std::getenv("LUMARIN_FULL_ROUND_TRIP");
    if (!(full && *full == '1') && files.size() > 1000) {
        std::vector<std::string> sample;
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            std::error_code e;
            return std::filesystem::file_size(a, e) > std::filesystem::file_size(b, e);
        });
        sample.assign(files.begin(), files.begin() + 5);
        std::mt19937 rng(20261216);
        std::shuffle(files.begin() + 5, files.end(), rng);
        sample.insert(sample.end(), files.begin() + 5, files.begin() + 1000);
        files = std::move(sample);
    }
    round_trip_totals totals;
    std::filesystem::path out = folder.path() / "out";
    for (const std::string& path : files)
        round_trip(path, out, 1, totals);
    check_lossy_with_python(totals, folder.path());
    report(totals);
}

TEST_F(FileRoundTrip, GeneratedEncodingsAndLineEndings) {
    // Text files of the machine, rewritten by Python in other encodings and line endings.
    std::vector<std::string> sources;
    for (const char* dir : {"/usr/include/c++/12/bits", "/usr/share/doc/git"}) {
        std::vector<std::string> files = regular_files_under(dir);
        for (size_t i = 0; i < files.size() && i < 400; i += 20)
            sources.push_back(files[i]);
    }
    std::string list;
    for (const std::string& s : sources)
        list += s + "\n";
    write_bytes(folder.path() / "sources", list);
    write_bytes(folder.path() / "variants.py", R"(
import os, sys
os.chdir(sys.argv[1])
cyrillic = '\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! \u0401\u0451\n'
variants = []
def put(name, data, text, fallback='1'):
    open(name, 'wb').write(data)
    open(name + '.expect', 'w', encoding='utf-8', newline='').write(text)
    variants.append(name + ' ' + fallback)
for i, path in enumerate(open('sources').read().split('\n')):
    if not path: continue
    raw = open(path, 'rb').read()
    try: text = raw.decode('utf-8')
    except UnicodeDecodeError: continue
    if '\r' in text or '\0' in text or '\ufeff' in text: continue
    put('%d.u16le' % i, b'\xff\xfe' + text.encode('utf-16-le'), text)
    put('%d.u16be' % i, b'\xfe\xff' + text.encode('utf-16-be'), text)
    put('%d.u8bom' % i, b'\xef\xbb\xbf' + text.encode('utf-8'), text)
    cp = (cyrillic + text).encode('cp1251', 'replace')
    put('%d.cp1251' % i, cp, cp.decode('cp1251'), '14')
    put('%d.crlf' % i, text.replace('\n', '\r\n').encode('utf-8'), text)
    put('%d.u16le_crlf' % i, b'\xff\xfe' + text.replace('\n', '\r\n').encode('utf-16-le'), text)
    put('%d.cr' % i, text.replace('\n', '\r').encode('utf-8'), text)
    put('%d.nofinal' % i, text.rstrip('\n').encode('utf-8'), text.rstrip('\n'))
put('empty', b'', '')
put('crlf_nofinal', b'a\r\nb', 'a\nb')
open('variants', 'w').write('\n'.join(variants) + '\n')
)");
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (folder.path() / "variants.py").string() + "' '" +
                           folder.path().string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(encoding_from_name("Cyrillic (Windows 1251)"), 14u);
    std::istringstream variants(read_bytes(folder.path() / "variants"));
    std::string name;
    int32_t fallback = 0;
    round_trip_totals totals;
    while (variants >> name >> fallback) {
        std::string expected = read_bytes(folder.path() / (name + ".expect"));
        round_trip((folder.path() / name).string(), folder.path() / "out", fallback, totals,
                   &expected);
    }
    EXPECT_GT(totals.files, 100u);
    // Generated files have one kind of line ending and decode without loss.
    EXPECT_EQ(totals.identical, totals.files);
    report(totals);
}
