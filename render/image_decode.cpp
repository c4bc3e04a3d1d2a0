#include "image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "log.h"

namespace {

int64_t pixel_bound(int64_t max_pixels) {
    return std::clamp<int64_t>(max_pixels, 0, max_image_pixels);
}

bool size_allowed(uint64_t width, uint64_t height, int64_t max_pixels) {
    return width > 0 && height > 0 && width <= uint64_t(max_image_side) &&
           height <= uint64_t(max_image_side) &&
           width * height <= uint64_t(pixel_bound(max_pixels));
}

uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    float f = float(a) / 255.0f;
    return a << 24 | uint32_t(int(f * float(r))) << 16 | uint32_t(int(f * float(g))) << 8 |
           uint32_t(int(f * float(b)));
}

// In place: pixels of RGBA bytes (in memory order) become words, premultiplied when they have
// alpha.
void rgba_to_words(uint32_t* px, size_t count, bool has_alpha) {
    for (size_t x = 0; x < count; ++x) {
        const auto* s = reinterpret_cast<const uint8_t*>(px + x);
        uint32_t r = s[0], g = s[1], b = s[2], a = s[3];
        px[x] = has_alpha ? premultiply(a, r, g, b) : 0xff000000u | r << 16 | g << 8 | b;
    }
}

// The output of a decode, made row by row as decoded rows arrive: a header claiming a huge
// picture over a few bytes of data costs only the rows those bytes hold. The rows grow by
// doubling; once an eighth of the picture has arrived the rest is taken at once, so that a real
// picture is copied through few growing buffers. Trivially destructible, so that a decoder's
// error jump may leave it behind.
class row_sink {
public:
    row_sink(std::vector<uint32_t>& out, size_t stride_words, uint32_t height)
        : m_out(out), m_stride(stride_words), m_height(height) {
        m_out.clear();
    }
    // Row y, made together with every row above it.
    uint32_t* row(uint32_t y) {
        size_t need = (size_t(y) + 1) * m_stride;
        if (m_out.size() < need) {
            if (m_out.capacity() < need) {
                size_t all = size_t(m_height) * m_stride;
                bool most = uint64_t(y) + 1 > m_height / 8;
                m_out.reserve(most ? all : std::min(all, std::max(need, 2 * m_out.capacity())));
            }
            m_out.resize(need);
        }
        return m_out.data() + size_t(y) * m_stride;
    }
    uint32_t* all() { return row(m_height - 1) - size_t(m_height - 1) * m_stride; }

private:
    std::vector<uint32_t>& m_out;
    size_t m_stride;
    uint32_t m_height;
};

// --- PNG ---------------------------------------------------------------------------------------

struct png_source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void read_memory_stream(png_structp png, png_bytep out, size_t length) {
    auto* src = static_cast<png_source*>(png_get_io_ptr(png));
    if (src->size - src->pos < length)
        png_error(png, "read error in read_memory_stream");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void png_error_jump(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_quiet_warning(png_structp, png_const_charp) {}

// libpng's error jump lands in the phase that set it; everything a phase may jump over is plain
// memory or libpng's own structures, destroyed by png_job's owner, so no destructor is skipped.
struct png_job {
    png_source source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool has_alpha = false;
    bool interlaced = false;
    const char* failure = nullptr;

    ~png_job() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Reads the header and sets the transforms: every colour type ends as 8-bit RGBA bytes (a filler
// alpha for images without one). On false, job.failure says why (null: a libpng error).
bool png_read_header(png_job& job, int64_t max_pixels) {
    job.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump, png_quiet_warning);
    if (!job.png)
        return false;
    job.info = png_create_info_struct(job.png);
    if (!job.info)
        return false;
    png_structp png = job.png;
    png_infop info = job.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_user_limits(png, max_image_side, max_image_side);
    png_set_chunk_malloc_max(png, 64u << 20);
    png_set_read_fn(png, &job.source, read_memory_stream);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!size_allowed(width, height, max_pixels)) {
        job.failure = "image too large";
        return false;
    }
    int color_type = png_get_color_type(png, info);
    job.has_alpha =
        (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!job.has_alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Interlaced passes are read as the small pictures they are (see png_read_passes).
    job.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    int depth = png_get_bit_depth(png, info);
    if (depth != 8 || channels != 4) {
        job.failure = depth % 8 != 0 ? "unsupported pixel depth" : "unsupported color type";
        return false;
    }
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        job.failure = "unsupported pixel depth";
        return false;
    }
    job.width = width;
    job.height = height;
    return true;
}

// Reads the rows of a picture that is not interlaced straight into the output, one by one.
bool png_read_rows(png_job& job, row_sink& sink) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    for (png_uint_32 y = 0; y < job.height; ++y) {
        uint32_t* row = sink.row(y);
        png_read_row(job.png, reinterpret_cast<png_bytep>(row), nullptr);
        rgba_to_words(row, job.width, job.has_alpha);
    }
    return true;
}

// Moves the pixels of the first six interlace passes (every even row, in pass order) from
// `staged` to their places in the output.
void png_place_passes(const png_job& job, row_sink& sink, size_t stride_words,
                      std::vector<uint32_t>& staged) {
    uint32_t* out = sink.all();
    size_t k = 0;
    for (int pass = 0; pass < 6; ++pass) {
        png_uint_32 cols = PNG_PASS_COLS(job.width, pass), rows = PNG_PASS_ROWS(job.height, pass);
        if (cols == 0 || rows == 0)
            continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            uint32_t* row = out + size_t(PNG_ROW_FROM_PASS_ROW(r, pass)) * stride_words;
            for (png_uint_32 c = 0; c < cols; ++c)
                row[PNG_COL_FROM_PASS_COL(c, pass)] = staged[k++];
        }
    }
    std::vector<uint32_t>().swap(staged);
}

// An interlaced picture: the first six passes (the even rows) are kept compactly as they arrive;
// the output is made when the last pass (the odd rows, half the picture) begins, and that pass
// is read straight into it. libpng writes a whole row's width even for a narrow pass, hence
// the scratch row.
bool png_read_passes(png_job& job, row_sink& sink, size_t stride_words,
                     std::vector<uint32_t>& staged, std::vector<uint32_t>& scratch) {
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    for (int pass = 0; pass < 7; ++pass) {
        png_uint_32 cols = PNG_PASS_COLS(job.width, pass), rows = PNG_PASS_ROWS(job.height, pass);
        if (cols == 0 || rows == 0)
            continue; // libpng skips empty passes too
        if (pass == 6)
            png_place_passes(job, sink, stride_words, staged);
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(job.png, reinterpret_cast<png_bytep>(scratch.data()), nullptr);
            rgba_to_words(scratch.data(), cols, job.has_alpha);
            if (pass == 6) {
                std::memcpy(sink.row(PNG_ROW_FROM_PASS_ROW(r, pass)), scratch.data(),
                            size_t(cols) * 4);
            } else {
                size_t at = staged.size();
                staged.resize(at + cols);
                std::memcpy(staged.data() + at, scratch.data(), size_t(cols) * 4);
            }
        }
    }
    if (PNG_PASS_ROWS(job.height, 6) == 0)
        png_place_passes(job, sink, stride_words, staged);
    return true;
}

// Decodes into rows of stride_words words; a PNG row of fewer words leaves the rest zero.
bool png_decode(const uint8_t* data, size_t size, int64_t max_pixels, bool padded_rows,
                std::vector<uint32_t>& pixels, png_job& job) {
    job.source = {data, size, 0};
    if (!png_read_header(job, max_pixels))
        return false;
    size_t stride_words = padded_rows ? (size_t(job.width) * 4 + 15) / 16 * 4 : job.width;
    row_sink sink(pixels, stride_words, job.height);
    if (!job.interlaced)
        return png_read_rows(job, sink);
    std::vector<uint32_t> staged, scratch(job.width);
    return png_read_passes(job, sink, stride_words, staged, scratch);
}

// --- JPEG --------------------------------------------------------------------------------------

struct jpeg_error_jump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpeg_error_exit_jump(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->jump, 1);
}

// libjpeg meets the end of the data, or of a scan's data, early with a warning and goes on as if
// the rest of the picture were grey: that is a broken file (or a header claiming more than the
// data hold), not a picture.
void jpeg_end_is_failure(j_common_ptr cinfo, int level) {
    int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        jpeg_error_exit_jump(cinfo);
}

// In place: CMYK bytes (in memory order) become opaque words. Adobe's writers store the inks
// inverted (0 is full ink), which their marker tells.
void cmyk_to_words(uint32_t* px, size_t count, bool inverted) {
    for (size_t x = 0; x < count; ++x) {
        const auto* s = reinterpret_cast<const uint8_t*>(px + x);
        uint32_t k = inverted ? s[3] : 255u - s[3];
        auto channel = [&](uint32_t ink) {
            uint32_t v = inverted ? ink : 255u - ink;
            return (v * k + 127) / 255;
        };
        uint32_t r = channel(s[0]), g = channel(s[1]), b = channel(s[2]);
        px[x] = 0xff000000u | r << 16 | g << 8 | b;
    }
}

// Plain locals only: libjpeg's error jump lands here, and cinfo is destroyed by the caller.
bool jpeg_read_rows(jpeg_decompress_struct& cinfo, jpeg_error_jump& err, const uint8_t* data,
                    size_t size, int64_t max_pixels, std::vector<uint32_t>& pixels, int& width,
                    int& height) {
    if (setjmp(err.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !size_allowed(cinfo.image_width, cinfo.image_height, max_pixels))
        return false;
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height)
        return false;
    bool inverted = cinfo.saw_Adobe_marker;
    row_sink sink(pixels, cinfo.output_width, cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint32_t* row = sink.row(cinfo.output_scanline);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            return false;
        if (cmyk)
            cmyk_to_words(row, cinfo.output_width, inverted);
    }
    // The end marker itself is not needed: every row has arrived.
    width = int(cinfo.output_width);
    height = int(cinfo.output_height);
    return true;
}

bool decode_jpeg(const uint8_t* data, size_t size, int64_t max_pixels,
                 std::vector<uint32_t>& pixels, int& width, int& height) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg_error_jump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit_jump;
    err.mgr.emit_message = jpeg_end_is_failure;
    bool ok = jpeg_read_rows(cinfo, err, data, size, max_pixels, pixels, width, height);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// --- GIF ---------------------------------------------------------------------------------------

struct gif_source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int gif_read(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<gif_source*>(gif->UserData);
    size_t n = std::min(size_t(length > 0 ? length : 0), src->size - src->pos);
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

// The first frame on the logical screen; the screen outside it is transparent. The frame's
// lines are kept as colour indices while they arrive (only their part on the screen), and the
// screen is made once the frame is complete: a frame whose data end early costs only what they
// held.
bool gif_first_frame(GifFileType* gif, int64_t max_pixels, std::vector<uint32_t>& pixels,
                     int& width, int& height) {
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return false;
        const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        if (!map || !map->Colors || map->ColorCount <= 0)
            return false;
        int sw = gif->SWidth, sh = gif->SHeight;
        const GifImageDesc& d = gif->Image;
        if (sw <= 0 || sh <= 0) {
            // No logical screen: the frame's own extent.
            sw = d.Left + d.Width;
            sh = d.Top + d.Height;
        }
        // The frame is decoded whole even where it leaves the screen: it is bounded like one.
        if (!size_allowed(uint64_t(sw), uint64_t(sh), max_pixels) ||
            !size_allowed(uint64_t(std::max(d.Width, 0)), uint64_t(std::max(d.Height, 0)),
                          max_pixels))
            return false;
        // The frame's columns on the screen.
        int x0 = std::max(d.Left, 0), x1 = std::min(d.Left + d.Width, sw);
        size_t kept_width = x1 > x0 ? size_t(x1 - x0) : 0;
        std::vector<GifPixelType> line(size_t(d.Width));
        std::vector<GifPixelType> kept; // the lines on the screen, in the order they arrived
        std::vector<int> kept_rows;
        auto take_line = [&](int row) -> bool {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
                return false;
            int y = d.Top + row;
            if (y >= 0 && y < sh && kept_width > 0) {
                kept.insert(kept.end(), line.begin() + (x0 - d.Left),
                            line.begin() + (x0 - d.Left) + std::ptrdiff_t(kept_width));
                kept_rows.push_back(y);
            }
            return true;
        };
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = start[pass]; row < d.Height; row += step[pass])
                    if (!take_line(row))
                        return false;
        } else {
            for (int row = 0; row < d.Height; ++row)
                if (!take_line(row))
                    return false;
        }
        pixels.assign(size_t(sw) * size_t(sh), 0);
        for (size_t i = 0; i < kept_rows.size(); ++i) {
            uint32_t* out = pixels.data() + size_t(kept_rows[i]) * size_t(sw) + x0;
            const GifPixelType* in = kept.data() + i * kept_width;
            for (size_t x = 0; x < kept_width; ++x) {
                int index = in[x];
                if (index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                out[x] = 0xff000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        }
        width = sw;
        height = sh;
        return true;
    }
}

bool decode_gif(const uint8_t* data, size_t size, int64_t max_pixels, std::vector<uint32_t>& pixels,
                int& width, int& height) {
    gif_source src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gif_read, &error);
    if (!gif)
        return false;
    bool ok = false;
    try {
        ok = gif_first_frame(gif, max_pixels, pixels, width, height);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

} // namespace

bool decode_png(const uint8_t* data, size_t size, decoded_png& out, int64_t max_pixels) {
    if (size == 0 || !data)
        return false;
    png_job job;
    std::vector<uint32_t> pixels;
    bool ok = false;
    try {
        ok = png_decode(data, size, max_pixels, true, pixels, job);
    } catch (const std::bad_alloc&) {
        job.failure = "out of memory";
    }
    if (!ok) {
        log_line() << (job.failure ? job.failure : "invalid file");
        return false;
    }
    out.width = int32_t(job.width);
    out.height = int32_t(job.height);
    out.stride = int32_t((size_t(job.width) * 4 + 15) / 16 * 16);
    out.has_alpha = job.has_alpha;
    out.pixels = std::move(pixels);
    return true;
}

bool decode_image(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int& width,
                  int& height, int64_t max_pixels) {
    if (!data || size < 4)
        return false;
    bool ok = false;
    int w = 0, h = 0;
    try {
        if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) {
            png_job job;
            ok = png_decode(data, size, max_pixels, false, pixels, job);
            w = int(job.width);
            h = int(job.height);
        } else if (data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
            ok = decode_jpeg(data, size, max_pixels, pixels, w, h);
        } else if (size >= 6 &&
                   (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
            ok = decode_gif(data, size, max_pixels, pixels, w, h);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        std::vector<uint32_t>().swap(pixels);
        return false;
    }
    width = w;
    height = h;
    return true;
}
