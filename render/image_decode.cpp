#include "image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "log.h"

namespace {

bool size_allowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= uint64_t(max_image_side) &&
           height <= uint64_t(max_image_side) && width * height <= uint64_t(max_image_pixels);
}

uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    float f = float(a) / 255.0f;
    return a << 24 | uint32_t(int(f * float(r))) << 16 | uint32_t(int(f * float(g))) << 8 |
           uint32_t(int(f * float(b)));
}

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

void png_error_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// libpng's error jump lands in the phase that set it; everything a phase may jump over is plain
// memory or libpng's own structures, destroyed by png_job's owner, so no destructor is skipped.
struct png_job {
    png_source source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* row_ptrs = nullptr;  // malloc
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool has_alpha = false;
    const char* failure = nullptr;

    ~png_job() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(row_ptrs);
    }
};

// Reads the header and sets the transforms: every colour type ends as 8-bit RGBA bytes (a filler
// alpha for images without one). On false, job.failure says why (null: a libpng error).
bool png_read_header(png_job& job) {
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump,
                                     png_quiet_warning);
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
    if (!size_allowed(width, height)) {
        job.failure = "image too large";
        return false;
    }
    int color_type = png_get_color_type(png, info);
    job.has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!job.has_alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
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

// Reads the rows as RGBA bytes into rows of stride_words words.
bool png_read_into(png_job& job, uint32_t* pixels, size_t stride_words) {
    job.row_ptrs = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * job.height));
    if (!job.row_ptrs) {
        job.failure = "out of memory";
        return false;
    }
    for (png_uint_32 y = 0; y < job.height; ++y)
        job.row_ptrs[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * stride_words);
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_read_image(job.png, job.row_ptrs);
    return true;
}

// --- JPEG --------------------------------------------------------------------------------------

struct jpeg_error_jump {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpeg_error_exit_jump(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->jump, 1);
}
void jpeg_quiet_message(j_common_ptr) {}

struct jpeg_job {
    uint8_t* pixels = nullptr;  // malloc: width × height × 4
    JDIMENSION width = 0;
    JDIMENSION height = 0;
};

bool jpeg_read_pixels(const uint8_t* data, size_t size, jpeg_job& job) {
    jpeg_decompress_struct cinfo;
    jpeg_error_jump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit_jump;
    err.mgr.output_message = jpeg_quiet_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !size_allowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    size_t row_bytes = size_t(cinfo.output_width) * 4;
    job.pixels = static_cast<uint8_t*>(std::malloc(row_bytes * cinfo.output_height));
    if (!job.pixels) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job.pixels + size_t(cinfo.output_scanline) * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    job.width = cinfo.output_width;
    job.height = cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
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

// The first frame on the logical screen; the screen outside it is transparent.
bool gif_first_frame(GifFileType* gif, std::vector<uint32_t>& pixels, int& width, int& height) {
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
        if (!size_allowed(uint64_t(sw), uint64_t(sh)) || d.Width <= 0 || d.Height <= 0 ||
            d.Width > max_image_side || d.Height > max_image_side)
            return false;
        pixels.assign(size_t(sw) * sh, 0);
        std::vector<GifPixelType> line(size_t(d.Width));
        auto put_row = [&](int row) {
            int y = d.Top + row;
            if (y < 0 || y >= sh)
                return;
            for (int i = 0; i < d.Width; ++i) {
                int x = d.Left + i;
                int index = line[size_t(i)];
                if (x < 0 || x >= sw || index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                pixels[size_t(y) * sw + x] = 0xff000000u | uint32_t(c.Red) << 16 |
                                             uint32_t(c.Green) << 8 | c.Blue;
            }
        };
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = start[pass]; row < d.Height; row += step[pass]) {
                    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
                        return false;
                    put_row(row);
                }
        } else {
            for (int row = 0; row < d.Height; ++row) {
                if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
                    return false;
                put_row(row);
            }
        }
        width = sw;
        height = sh;
        return true;
    }
}

bool decode_gif(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int& width,
                int& height) {
    gif_source src{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gif_read, &error);
    if (!gif)
        return false;
    bool ok = gif_first_frame(gif, pixels, width, height);
    DGifCloseFile(gif, &error);
    if (!ok)
        pixels.clear();
    return ok;
}

}  // namespace

bool decode_png(const uint8_t* data, size_t size, decoded_png& out) {
    if (size == 0 || !data)
        return false;
    png_job job;
    job.source = {data, size, 0};
    bool ok = png_read_header(job);
    size_t stride_words = (size_t(job.width) * 4 + 15) / 16 * 4;
    std::vector<uint32_t> pixels;
    if (ok) {
        // The rows are read in place: RGBA bytes become premultiplied words where they lie.
        pixels.resize(stride_words * job.height);
        ok = png_read_into(job, pixels.data(), stride_words);
    }
    if (!ok) {
        log_line() << (job.failure ? job.failure : "invalid file");
        return false;
    }
    for (png_uint_32 y = 0; y < job.height; ++y) {
        uint32_t* row = pixels.data() + size_t(y) * stride_words;
        const auto* s = reinterpret_cast<const uint8_t*>(row);
        if (job.has_alpha) {
            for (png_uint_32 x = 0; x < job.width; ++x, s += 4)
                row[x] = premultiply(s[3], s[0], s[1], s[2]);
        } else {
            for (png_uint_32 x = 0; x < job.width; ++x, s += 4)
                row[x] = 0xff000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        }
    }
    out.width = int32_t(job.width);
    out.height = int32_t(job.height);
    out.stride = int32_t(stride_words * 4);
    out.has_alpha = job.has_alpha;
    out.pixels = std::move(pixels);
    return true;
}

bool decode_image(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int& width,
                  int& height) {
    if (!data || size < 4)
        return false;
    if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) {
        decoded_png png;
        if (!decode_png(data, size, png))
            return false;
        size_t stride_words = size_t(png.stride) / 4;
        pixels.resize(size_t(png.width) * png.height);
        for (int32_t y = 0; y < png.height; ++y)
            std::memcpy(pixels.data() + size_t(y) * png.width,
                        png.pixels.data() + size_t(y) * stride_words, size_t(png.width) * 4);
        width = png.width;
        height = png.height;
        return true;
    }
    if (data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {
        jpeg_job job;
        bool ok = jpeg_read_pixels(data, size, job);
        if (ok) {
            pixels.resize(size_t(job.width) * job.height);
            std::memcpy(pixels.data(), job.pixels, pixels.size() * 4);
            width = int(job.width);
            height = int(job.height);
        }
        std::free(job.pixels);
        return ok;
    }
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return decode_gif(data, size, pixels, width, height);
    return false;
}
