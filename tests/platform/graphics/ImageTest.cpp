#include "platform/graphics/Image.h"

#include "tests/support/Sanitizer.h"
#if ORNIVO_ADDRESS_SANITIZER
// The sanitizer runtime calls these on every allocation and free (operator new included).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gif_lib.h>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include "platform/graphics/ImageCodecs.h"
#include "tests/support/TestSupport.h"

using foundation::Bytes;
using graphics::Image;
using graphics::Rgba;

namespace {

// Fixtures are made here with the same libraries, so the test needs no binary files.
std::vector<std::uint8_t> straightPattern(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = 200;
            p[3] = (x < w / 2) ? 255 : 128;
        }
    return px;
}

// A JPEG of w x h of the components (1 grey, 3 RGB), each row filled by `fill`, set up
// further by `configure` (quality, progression) before it starts.
Bytes encodeJpeg(int w, int h, int components, const std::function<void(jpeg_compress_struct&)>& configure,
                 const std::function<void(int y, std::uint8_t* row)>& fill) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    configure(c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * components);
    while (c.next_scanline < c.image_height) {
        fill(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// Solid red.
Bytes makeJpeg(int w, int h) {
    return encodeJpeg(
        w, h, 3, [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 95, TRUE); },
        [w](int, std::uint8_t* row) {
            for (int x = 0; x < w; ++x) {
                row[x * 3] = 250;
                row[x * 3 + 1] = 10;
                row[x * 3 + 2] = 10;
            }
        });
}

// A GIF of 8-colour frames (colour i is {i*30, 0, 0}); index 1 is transparent. Rasters are
// given top to bottom; giflib writes an interlaced frame's rows in pass order.
Bytes writeGif(int w, int h, const std::vector<std::vector<GifByteType>>& frames, bool interlaced) {
    std::string dir = testsupport::makeTempDir("gif");
    std::string path = dir + "/t.gif";
    int err = 0;
    GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
    GifColorType colours[8];
    for (int i = 0; i < 8; ++i) colours[i] = {static_cast<GifByteType>(i * 30), 0, 0};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    g->SWidth = w;
    g->SHeight = h;
    g->SColorResolution = 8;
    g->SBackGroundColor = 0;
    g->SColorMap = map;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, 1};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SavedImage* img = GifMakeSavedImage(g, nullptr);
        img->ImageDesc = {0, 0, w, h, interlaced, nullptr};
        img->RasterBits = static_cast<GifByteType*>(malloc(frames[f].size()));
        std::copy(frames[f].begin(), frames[f].end(), img->RasterBits);
        EGifGCBToSavedExtension(&gcb, g, static_cast<int>(f));
    }
    // EGifSpew closes the file but leaves the caller's frames and colour map to the caller.
    SavedImage* images = g->SavedImages;
    int count = g->ImageCount;
    EXPECT_EQ(EGifSpew(g), GIF_OK);
    for (int i = 0; i < count; ++i) {
        free(images[i].RasterBits);
        GifFreeExtensions(&images[i].ExtensionBlockCount, &images[i].ExtensionBlocks);
    }
    free(images);
    GifFreeMapObject(map);
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

// 4 × 3: colour 2 everywhere but a transparent last column; a second frame of colour 3.
Bytes makeGif() {
    std::vector<GifByteType> first(12), second(12, 3);
    for (int i = 0; i < 12; ++i) first[i] = (i % 4 == 3) ? 1 : 2;
    return writeGif(4, 3, {first, second}, false);
}

// ---- what a decode allocates ----

#if ORNIVO_ADDRESS_SANITIZER
std::atomic<bool> gRecording{false};
std::atomic<std::size_t> gLargest{0};
void onMalloc(const volatile void*, std::size_t n) {
    if (!gRecording.load(std::memory_order_relaxed)) return;
    std::size_t seen = gLargest.load();
    while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
    }
}
void onFree(const volatile void*) {}
#endif

// The largest single block allocated while fn ran; nullopt where the build cannot tell
// (no address sanitizer).
template <class F>
std::optional<std::size_t> largestAllocationDuring(F&& fn) {
#if ORNIVO_ADDRESS_SANITIZER
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    if (installed) {
        gLargest = 0;
        gRecording = true;
        fn();
        gRecording = false;
        return gLargest.load();
    }
#endif
    fn();
    return std::nullopt;
}

// ---- crafted headers ----

std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

void putBigEndian(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// A real PNG whose IHDR (with a correct CRC) declares another size; its pixels stay the small ones.
Bytes pngDeclaring(std::uint32_t w, std::uint32_t h) {
    Bytes png = graphics::codecs::encodePng(16, 8, straightPattern(16, 8));
    putBigEndian(png, 16, w, 4);
    putBigEndian(png, 20, h, 4);
    putBigEndian(png, 29, crc32Of(&png[12], 17), 4);  // over "IHDR" and its 13 bytes
    return png;
}

// A real JPEG whose frame header declares another size.
Bytes jpegDeclaring(std::uint16_t w, std::uint16_t h) {
    Bytes jpeg = makeJpeg(20, 10);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            putBigEndian(jpeg, i + 5, h, 2);
            putBigEndian(jpeg, i + 7, w, 2);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A GIF whose logical screen is declared larger than its 4 × 3 frames.
Bytes gifOnScreen(std::uint16_t w, std::uint16_t h) {
    Bytes gif = makeGif();
    gif[6] = static_cast<std::uint8_t>(w & 0xff);
    gif[7] = static_cast<std::uint8_t>(w >> 8);
    gif[8] = static_cast<std::uint8_t>(h & 0xff);
    gif[9] = static_cast<std::uint8_t>(h >> 8);
    return gif;
}

// A 16 × 16 grey progressive JPEG of `scans` scans: the DC, then one scan per AC coefficient
// from the first on (at most 64 in all), or libjpeg's own script when scans is 0.
Bytes progressiveJpeg(int scans) {
    std::vector<jpeg_scan_info> script;
    if (scans > 0) {
        script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
        for (int k = 1; k < scans && k < 64; ++k) script.push_back({1, {0, 0, 0, 0}, k, k, 0, 0});
    }
    return encodeJpeg(
        16, 16, 1,
        [&](jpeg_compress_struct& c) {
            if (script.empty()) {
                jpeg_simple_progression(&c);
                return;
            }
            c.scan_info = script.data();
            c.num_scans = static_cast<int>(script.size());
        },
        [](int y, std::uint8_t* row) {
            for (int x = 0; x < 16; ++x) row[x] = static_cast<std::uint8_t>(x * 16 + y);
        });
}

TEST(Image, PngRoundTripKeepsStraightAlphaAndStoresPremultiplied) {
    auto px = straightPattern(16, 8);
    Bytes png = graphics::codecs::encodePng(16, 8, px);
    ASSERT_FALSE(png.empty());
    auto image = Image::imageWithData(png, 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 16);
    EXPECT_EQ(image->size(), (foundation::Size{8, 4}));  // points = pixels / scale
    EXPECT_FALSE(image->isOpaque());
    // A half-transparent pixel: stored premultiplied, read back straight.
    Rgba stored = image->pixelAt(15, 0);
    EXPECT_EQ(stored, (Rgba{128, 0, 100, 128}));
    Rgba straight = image->unpremultipliedPixelAt(15, 0);
    EXPECT_EQ(straight.r, 255);
    EXPECT_NEAR(straight.b, 200, 1);  // premultiplying to 8 bits loses a little
    EXPECT_EQ(straight.a, 128);
    EXPECT_EQ(image->pixelAt(0, 7), (Rgba{0, 255, 200, 255}));

    auto again = Image::imageWithData(image->pngData());
    ASSERT_TRUE(again);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(again->pixelAt(x, y), image->pixelAt(x, y)) << x << "," << y;
}

TEST(Image, DecodesJpegAndTheFirstGifFrame) {
    auto jpeg = Image::imageWithData(makeJpeg(20, 10));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 20);
    EXPECT_EQ(jpeg->pixelHeight(), 10);
    EXPECT_TRUE(jpeg->isOpaque());
    Rgba p = jpeg->pixelAt(10, 5);
    EXPECT_NEAR(p.r, 250, 6);
    EXPECT_NEAR(p.g, 10, 6);

    auto gif = Image::imageWithData(makeGif());
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->size(), (foundation::Size{4, 3}));
    EXPECT_EQ(gif->pixelAt(0, 0), (Rgba{60, 0, 0, 255}));  // the first frame, not the second
    EXPECT_EQ(gif->pixelAt(3, 0), (Rgba{0, 0, 0, 0}));   // the transparent index

    // Interlaced: the file holds rows 0, 4, 2, 6, 1, 3, 5, 7; each must land in its place.
    std::vector<GifByteType> rows;
    for (int row = 0; row < 8; ++row) rows.insert(rows.end(), 2, static_cast<GifByteType>(row == 1 ? 0 : row));
    auto interlaced = Image::imageWithData(writeGif(2, 8, {rows}, true));
    ASSERT_TRUE(interlaced);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(interlaced->pixelAt(1, y).r, (y == 1 ? 0 : y) * 30) << y;
}

TEST(Image, BadInputDecodesToNothing) {
    Bytes png = graphics::codecs::encodePng(16, 8, straightPattern(16, 8));
    Bytes jpeg = makeJpeg(20, 10);
    Bytes gif = makeGif();
    struct Case { const char* name; Bytes data; } cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"png header only", Bytes(png.begin(), png.begin() + 20)},
        {"png cut short", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 4)},
        {"gif header only", Bytes(gif.begin(), gif.begin() + 8)},
    };
    for (const auto& c : cases) EXPECT_FALSE(Image::imageWithData(c.data)) << c.name;
    EXPECT_FALSE(Image::imageWithContentsOfFile("/nonexistent/x.png"));
    // Headers that claim a huge bitmap are refused before anything is allocated.
    Bytes huge = png;
    huge[16] = 0x7f;  // width's high byte
    EXPECT_FALSE(Image::imageWithData(huge));
    Bytes hugeFrame = gif;
    const std::uint8_t descriptor[] = {0x2c, 0, 0, 0, 0, 4, 0, 3, 0};
    auto at = std::search(hugeFrame.begin(), hugeFrame.end(), std::begin(descriptor), std::end(descriptor));
    ASSERT_NE(at, hugeFrame.end());
    at[5] = at[6] = at[7] = at[8] = 0xff;  // a 65535 × 65535 frame on a 4 × 3 screen
    EXPECT_FALSE(Image::imageWithData(hugeFrame));
}

TEST(Image, AHeaderThatDeclaresTooMuchIsRefusedBeforeAnyPixelIsAllocated) {
    const auto pixels8192 = std::size_t{8192} * 8192;
    struct Case { const char* name; Bytes data; } cases[] = {
        {"GIF of an 8192 x 8192 logical screen", gifOnScreen(8192, 8192)},
        {"PNG of 8192 x 8192", pngDeclaring(8192, 8192)},
        {"PNG of 2049 x 1", pngDeclaring(2049, 1)},
        {"PNG of 2048 x 2049", pngDeclaring(2048, 2049)},
        {"JPEG of 8192 x 8192", jpegDeclaring(8192, 8192)},
        {"progressive JPEG of 64 scans", progressiveJpeg(64)},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Image> image;
        auto largest = largestAllocationDuring([&] { image = Image::imageWithData(c.data); });
        EXPECT_FALSE(image) << c.name;
        if (largest) {
            EXPECT_LT(*largest, pixels8192 / 64) << c.name;
        }
        EXPECT_FALSE(graphics::pictureFittingSize(c.data, {70, 53}, 2.0)) << c.name;
    }
    // What real pictures declare still decodes, the same crafting apart.
    EXPECT_TRUE(Image::imageWithData(progressiveJpeg(0))) << "libjpeg's own progressive script";
    EXPECT_TRUE(Image::imageWithData(progressiveJpeg(graphics::codecs::kMaxJpegScans)));
    EXPECT_TRUE(Image::imageWithData(gifOnScreen(640, 480)));
}

TEST(Image, AGifIsKeptOnlyAsFarAsItsFrameReaches) {
    auto image = Image::imageWithData(gifOnScreen(2000, 1500));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->pixelHeight(), 3);
    EXPECT_EQ(image->unpremultipliedPixelAt(0, 0), (Rgba{60, 0, 0, 255}));
    // A screen smaller than the frame still cuts it.
    auto cut = Image::imageWithData(gifOnScreen(2, 2));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->pixelWidth(), 2);
    EXPECT_EQ(cut->pixelHeight(), 2);
}

TEST(Image, APictureForAViewIsDecodedNoLargerThanTheViewNeedsAndShrunkToIt) {
    const Bytes jpeg = makeJpeg(1600, 1200);
    const Bytes png = graphics::codecs::encodePng(160, 120, straightPattern(160, 120));
    struct Case { const char* name; const Bytes* data; foundation::Size fit; double scale; foundation::Size size; std::size_t most; } cases[] = {
        // A JPEG is decoded at an eighth (200 x 150), far below its 7.7 MB of whole pixels.
        {"JPEG into a thumbnail", &jpeg, {70, 53}, 2.0, {70, 52.5}, std::size_t{1} << 20},
        {"JPEG into an avatar", &jpeg, {48, 48}, 1.0, {48, 36}, std::size_t{1} << 20},
        {"PNG into an avatar", &png, {48, 48}, 2.0, {48, 36}, std::size_t{1} << 20},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Image> image;
        auto largest = largestAllocationDuring([&] { image = graphics::pictureFittingSize(*c.data, c.fit, c.scale); });
        ASSERT_TRUE(image) << c.name;
        EXPECT_NEAR(image->size().width, c.size.width, 0.01) << c.name;
        EXPECT_NEAR(image->size().height, c.size.height, 0.01) << c.name;
        EXPECT_LE(image->pixelWidth(), std::ceil(c.fit.width * c.scale)) << c.name;
        EXPECT_LE(image->pixelHeight(), std::ceil(c.fit.height * c.scale)) << c.name;
        if (largest) {
            EXPECT_LT(*largest, c.most) << c.name;
        }
    }
    // The colour survives the scaled decode.
    auto thumb = graphics::pictureFittingSize(jpeg, {70, 53}, 1.0);
    ASSERT_TRUE(thumb);
    Rgba mid = thumb->unpremultipliedPixelAt(35, 26);
    EXPECT_NEAR(mid.r, 250, 4);
    EXPECT_NEAR(mid.g, 10, 4);
    // A picture that already fits is kept at its own size.
    auto small = graphics::pictureFittingSize(png, {200, 200}, 2.0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 160);
}

TEST(Image, ShrinkingKeepsTheAspectAndNeverEnlarges) {
    auto big = Image::imageWithPixels(130, 100, std::vector<std::uint8_t>(130 * 100 * 4, 255));
    ASSERT_TRUE(big);
    auto thumb = graphics::imageByShrinkingWithSize(big, {70, 53}, 1.0);
    ASSERT_TRUE(thumb);
    EXPECT_NE(thumb, big);
    EXPECT_NEAR(thumb->size().width, 68.9, 0.01);  // the height's ratio 0.53 wins
    EXPECT_DOUBLE_EQ(thumb->size().height, 53);
    EXPECT_EQ(thumb->pixelWidth(), 69);
    EXPECT_FALSE(thumb->isOpaque());  // the last column is only partly covered
    EXPECT_EQ(thumb->pixelAt(30, 30), (Rgba{255, 255, 255, 255}));

    auto retina = graphics::imageByShrinkingWithSize(big, {70, 53}, 2.0);
    EXPECT_EQ(retina->pixelHeight(), 106);

    auto small = Image::imageWithPixels(60, 40, std::vector<std::uint8_t>(60 * 40 * 4, 0));
    EXPECT_EQ(graphics::imageByShrinkingWithSize(small, {70, 53}, 1.0), small);  // the same object
    EXPECT_FALSE(graphics::imageByShrinkingWithSize(nullptr, {70, 53}, 1.0));
}

TEST(Image, ShrinkingAveragesInsteadOfDroppingPixels) {
    // Alternate black and white columns shrink to grey, not to one of the two.
    std::vector<std::uint8_t> px(8 * 2 * 4);
    for (int i = 0; i < 16; ++i) {
        std::uint8_t v = (i % 2) ? 255 : 0;
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = v;
        px[i * 4 + 3] = 255;
    }
    auto image = Image::imageWithPixels(8, 2, px);
    auto half = image->drawnAtSize({4, 1}, 1.0);
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->pixelAt(1, 0).r, 128, 1);
    EXPECT_EQ(half->pixelAt(1, 0).a, 255);
}

TEST(Image, TravelsInAValue) {
    auto image = Image::imageWithPixels(1, 1, {1, 2, 3, 255});
    foundation::Value v(image);
    EXPECT_EQ(v.objectAs<Image>(), image);
}

}  // namespace
