/*
 * Wraps libpng's simplified interface, libjpeg and giflib behind functions that return a
 * premultiplied RGBA Bitmap or nothing. Each decoder reads the picture's declared dimensions first
 * and refuses them through acceptableDeclaredSize before allocating pixel storage, so the limits
 * in ImageCodecs.h bound memory. JPEG errors leave libjpeg by longjmp into decodeJpegInto, which
 * destroys the decompressor; PNG and GIF errors come back as return codes. premultiply is applied
 * only to PNG output: JPEG output has alpha 255 throughout, and GIF pixels are either fully opaque
 * or left at zero.
 */
#include "platform/graphics/ImageCodecs.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/graphics/Image.h"

namespace graphics::codecs {

// The limits for bitmaps the program creates itself, which are larger than what a decoded header
// may declare. The arguments are 64-bit, so width × height cannot overflow for any int sides.
bool acceptableDimensions(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= Image::kMaxSide && height <= Image::kMaxSide &&
           width * height <= Image::kMaxPixels;
}

bool acceptableDeclaredSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxDeclaredSide && height <= kMaxDeclaredSide &&
           width * height <= kMaxDeclaredPixels;
}

void premultiply(std::vector<std::uint8_t>& rgba) {
    // Stepping by whole pixels with i + 3 < size ignores a trailing partial pixel instead of
    // reading past the end.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        unsigned a = rgba[i + 3];
        if (a == 255) continue;
        // Rounds c × a / 255 to nearest; for example, c = 200, a = 128 gives (25600 + 127) / 255 =
        // 100.
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
    }
}

// ---- PNG (the simplified libpng interface reports errors through the image struct) ----

std::optional<Bitmap> decodePng(const foundation::Bytes& data) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header; no pixel storage exists until the size check below has passed.
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
    if (!acceptableDeclaredSize(image.width, image.height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Asking for RGBA makes libpng convert grey, palette and 16-bit files to 8-bit RGBA with
    // straight alpha.
    image.format = PNG_FORMAT_RGBA;
    Bitmap bmp;
    bmp.width = static_cast<int>(image.width);
    bmp.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE gives the buffer length for the chosen format with the default row stride,
    // which is what the stride argument 0 below asks for.
    bmp.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bmp.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    premultiply(bmp.rgba);
    return bmp;
}

foundation::Bytes encodePng(int width, int height, const std::vector<std::uint8_t>& straightRgba) {
    // Refuses a buffer that is not exactly width × height × 4 bytes, since libpng would read that
    // many.
    if (width <= 0 || height <= 0 || straightRgba.size() != static_cast<std::size_t>(width) * height * 4) return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call only measures the encoded size, so the output buffer can be allocated once.
    if (!png_image_write_get_memory_size(image, size, 0, straightRgba.data(), 0, nullptr)) return {};
    foundation::Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straightRgba.data(), 0, nullptr)) return {};
    // The second call reports the bytes actually written, which can be fewer than the estimate.
    out.resize(size);
    return out;
}

// ---- JPEG (libjpeg reports errors through error_exit, which must not return) ----

namespace {
// libjpeg keeps a pointer to mgr as cinfo->err; with mgr as the first member, jpegErrorExit can
// cast that pointer back to the whole struct to find jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Suppresses libjpeg's warning and trace output; a warning does not end the decode.
void jpegQuiet(j_common_ptr, int) {}

// Called as the input is read: a scan past the limit ends the decode through error_exit.
void jpegScanLimit(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    // A progressive JPEG adds one scan per refinement pass, and each scan means another pass over
    // the whole picture.
    if (cinfo->input_scan_number > kMaxJpegScans) cinfo->err->error_exit(common);
}

// The smallest n/8 whose output still covers the picture shrunk to fit the box.
void chooseJpegScale(jpeg_decompress_struct& cinfo, Fit fit) {
    if (fit.width <= 0 || fit.height <= 0) return;
    const double w = cinfo.image_width, h = cinfo.image_height;
    // Example: 1024 × 768 into a 260 × 200 box gives ratio 0.2539, so it needs 260 × 195 pixels.
    // 1/8 gives 128 × 96 and 2/8 gives 256 × 192, both too small; 3/8 gives 384 × 288 and is
    // chosen.
    const double ratio = std::min(fit.width / w, fit.height / h);
    // A picture that already fits keeps libjpeg's default full-size output.
    if (ratio >= 1) return;
    const double needW = std::ceil(w * ratio - 1e-9), needH = std::ceil(h * ratio - 1e-9);
    cinfo.scale_denom = 8;
    // If no smaller scale covers the need, the loop ends at 8/8, which is full size.
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (cinfo.output_width >= needW && cinfo.output_height >= needH) return;
    }
}
}  // namespace

// No object with a destructor lives in this frame, so the jump out of libjpeg is safe;
// the bitmap belongs to the caller.
static bool decodeJpegInto(const foundation::Bytes& data, Fit fit, Bitmap* bmp) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress{};
    // The error handler is installed before setjmp and jpeg_create_decompress, so any libjpeg
    // failure from here on lands in the setjmp branch.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    progress.progress_monitor = jpegScanLimit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !acceptableDeclaredSize(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // This libjpeg-turbo colour space writes 4 bytes per pixel with alpha at 255, which already
    // counts as premultiplied.
    cinfo.out_color_space = JCS_EXT_RGBA;
    chooseJpegScale(cinfo, fit);
    jpeg_start_decompress(&cinfo);
    bmp->width = static_cast<int>(cinfo.output_width);
    bmp->height = static_cast<int>(cinfo.output_height);
    // Allocated only after start_decompress has fixed the scaled output size, which the
    // declared-size check has already bounded.
    bmp->rgba.resize(static_cast<std::size_t>(bmp->width) * bmp->height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Decodes one row at a time, straight into its place in the bitmap.
        JSAMPROW row = bmp->rgba.data() + static_cast<std::size_t>(cinfo.output_scanline) * bmp->width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

std::optional<Bitmap> decodeJpeg(const foundation::Bytes& data, Fit fit) {
    Bitmap bmp;
    if (!decodeJpegInto(data, fit, &bmp)) return std::nullopt;
    return bmp;  // JPEG has no alpha: already premultiplied
}

// ---- GIF (first frame, composed onto the logical screen) ----

namespace {
struct GifSource {
    const foundation::Bytes* data;
    std::size_t offset;
};

// Feeds giflib from memory. A negative len reads nothing, and a read near the end is cut to the
// bytes left, so offset never passes the data's size.
int gifRead(GifFileType* gif, GifByteType* buf, int len) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    std::size_t left = src->data->size() - src->offset;
    std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(len < 0 ? 0 : len));
    std::memcpy(buf, src->data->data() + src->offset, n);
    src->offset += n;
    return static_cast<int>(n);
}
}  // namespace

namespace {

// Reads records up to the first image, remembering its transparency. The frame is read
// row by row (not slurped), so a frame that claims a huge size is refused before any
// allocation.
bool readFirstGifFrame(GifFileType* gif, Bitmap& bmp) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
            // ext[0] is the block's length; a graphics control block needs at least 4 bytes before
            // it can be parsed for a transparent colour index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // Reads the remaining sub-blocks of this extension until giflib reports none, so the
            // next record type starts at the right place.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
            }
            continue;
        }
        // Record types other than extensions, images and the terminator are skipped.
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        const GifImageDesc& d = gif->Image;
        // The frame's own size is checked before its index buffer is allocated, separately from
        // the screen size checked in decodeGif.
        if (!acceptableDeclaredSize(d.Width, d.Height)) return false;
        // A frame without its own colour table uses the global one; a frame with neither is
        // refused.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) return false;
        std::vector<GifPixelType> raster(static_cast<std::size_t>(d.Width) * d.Height);
        if (d.Interlace) {
            // GIF interlacing stores rows 0, 8, 16…, then 4, 12…, then 2, 6…, then the odd rows;
            // these tables place each decoded line at its real row.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    if (DGifGetLine(gif, &raster[static_cast<std::size_t>(y) * d.Width], d.Width) != GIF_OK) return false;
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (DGifGetLine(gif, &raster[static_cast<std::size_t>(y) * d.Width], d.Width) != GIF_OK) return false;
        }
        // The screen beyond the frame's right and bottom edges would stay empty: it is not kept.
        bmp.width = std::min(gif->SWidth, d.Left + d.Width);
        bmp.height = std::min(gif->SHeight, d.Top + d.Height);
        if (bmp.width <= 0 || bmp.height <= 0) return false;
        bmp.rgba.assign(static_cast<std::size_t>(bmp.width) * bmp.height * 4, 0);
        for (int y = 0; y < d.Height; ++y) {
            const int cy = d.Top + y;
            if (cy < 0 || cy >= bmp.height) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x;
                if (cx < 0 || cx >= bmp.width) continue;
                const int index = raster[static_cast<std::size_t>(y) * d.Width + x];
                // The transparent index and any index beyond the colour table leave the pixel at
                // zero, which is transparent black and already premultiplied.
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                std::uint8_t* p = &bmp.rgba[(static_cast<std::size_t>(cy) * bmp.width + cx) * 4];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = 255;
            }
        }
        return true;
    }
}

}  // namespace

std::optional<Bitmap> decodeGif(const foundation::Bytes& data) {
    GifSource src{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &error);
    if (!gif) return std::nullopt;
    std::optional<Bitmap> result;
    // The logical screen's declared size is checked before any frame is read; a refused screen
    // skips decoding but still closes the file below.
    if (acceptableDeclaredSize(gif->SWidth, gif->SHeight)) {
        Bitmap bmp;
        if (readFirstGifFrame(gif, bmp)) result = std::move(bmp);
    }
    DGifCloseFile(gif, &error);
    return result;
}

}  // namespace graphics::codecs
