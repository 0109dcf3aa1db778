// Decoding the image bytes a page sends for recognition. The bytes come from
// any page's data URL, so every decoder here runs with limits: the size is
// read from the header and checked before pixel memory exists, PNG ancillary
// chunks are capped, and only the formats the Windows decoder reads are
// reachable (the content decides, never the data URL's label).

#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <spng.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

// Leptonica reports its errors on standard error; every failure here is
// reported to the caller instead.
void quiet_leptonica()
{
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

Error image_error(OcrImageStep step, OcrResultShape shape, std::string text)
{
    return Error(std::move(text)).with_context(ocr_image_step_label(step, shape));
}

Result<void> check_size(std::uint64_t width, std::uint64_t height)
{
    if (width <= OCR_MAX_IMAGE_SIDE && height <= OCR_MAX_IMAGE_SIDE && width * height <= OCR_MAX_IMAGE_PIXELS)
        return {};
    return fail(Error("image of " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels is larger than the engine accepts (at most " + std::to_string(OCR_MAX_IMAGE_SIDE)
        + " pixels a side and " + std::to_string(OCR_MAX_IMAGE_PIXELS) + " pixels)")
                    .with_context("RecognizeAsync: "));
}

enum class ImageFormat { Png, Bmp, Ico, Jpeg, Gif, Tiff, Unknown };

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic)
{
    return bytes.size() >= magic.size()
        && std::equal(magic.begin(), magic.end(), bytes.begin(),
            [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The formats the Windows decoder reads as well, told apart by their
// signatures. Anything else (SVG, XPM, TGA, WebP...) is not offered to a
// decoder at all: fewer decoders, less of their code within a page's reach.
ImageFormat sniff_format(std::span<const std::uint8_t> bytes)
{
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv))
        return ImageFormat::Png;
    if (starts_with(bytes, "BM"sv))
        return ImageFormat::Bmp;
    if (starts_with(bytes, "\0\0\1\0"sv) || starts_with(bytes, "\0\0\2\0"sv)) // icon, cursor
        return ImageFormat::Ico;
    if (starts_with(bytes, "\xFF\xD8\xFF"sv))
        return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv))
        return ImageFormat::Gif;
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv))
        return ImageFormat::Tiff;
    return ImageFormat::Unknown;
}

// What the decoder may keep of the chunks it reads, as a second line behind
// the chunk filter below.
constexpr std::size_t PNG_CHUNK_SIZE_LIMIT = 16 << 20;
constexpr std::size_t PNG_CHUNK_CACHE_LIMIT = 4 << 20;

// The file with its critical chunks and tRNS (transparency) only. Text,
// colour-profile and other ancillary chunks do not change the 8-bit pixels,
// but libspng inflates compressed text while it reads the header, whatever
// its limits say: a 1 MB zTXt chunk became a gigabyte. Only the chunk
// framing is read here; a chunk cut short is passed on as it is, for the
// decoder to report.
std::vector<std::uint8_t> png_without_ancillary_chunks(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t SIGNATURE = 8;
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.begin() + SIGNATURE);
    kept.reserve(bytes.size());
    std::size_t at = SIGNATURE;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12) {
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
            break;
        }
        const std::uint64_t length = (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16)
            | (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
        const std::uint64_t total = length + 12; // length, type, data, CRC
        const std::uint8_t* type = bytes.data() + at + 4;
        const bool critical = (type[0] & 0x20) == 0;
        const bool transparency = std::equal(type, type + 4, "tRNS");
        if (total > bytes.size() - at) {
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
            break;
        }
        if (critical || transparency)
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + total));
        at += total;
    }
    return kept;
}

using UniqueSpng = UniqueHandle<spng_ctx*, spng_ctx_free>;

// PNG, the format every capture arrives in, is read with libspng: small,
// continuously fuzzed, with limits for chunks and image size, and it
// reports errors to the caller only.
Result<UniquePix> decode_png(std::span<const std::uint8_t> file, OcrResultShape shape)
{
    const std::vector<std::uint8_t> bytes = png_without_ancillary_chunks(file);
    const UniqueSpng context(spng_ctx_new(0));
    if (!context)
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "out of memory"));
    spng_set_chunk_limits(context.get(), PNG_CHUNK_SIZE_LIMIT, PNG_CHUNK_CACHE_LIMIT);
    spng_set_image_limits(context.get(), OCR_MAX_IMAGE_SIDE, OCR_MAX_IMAGE_SIDE);
    spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    spng_ihdr header {};
    if (int error = spng_get_ihdr(context.get(), &header); error != 0) {
        if (error == SPNG_EWIDTH || error == SPNG_EHEIGHT || error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
            // The header is over the limit: say so with the size it claims.
            auto read32 = [&](std::size_t at) {
                return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16)
                    | (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
            };
            if (bytes.size() >= 24)
                TRY(check_size(read32(16), read32(20)));
        }
        return fail(image_error(
            OcrImageStep::DecoderCreate, shape, std::string("cannot read the PNG header: ") + spng_strerror(error)));
    }
    // Checked before a single pixel is allocated.
    TRY(check_size(header.width, header.height));
    std::size_t length = 0;
    if (int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &length); error != 0)
        return fail(image_error(OcrImageStep::GetBitmap, shape, spng_strerror(error)));
    std::vector<std::uint8_t> rgba(length);
    if (int error = spng_decode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        error != 0)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape,
            std::string("the image data is truncated or corrupt: ") + spng_strerror(error)));

    UniquePix pix(pixCreate(static_cast<l_int32>(header.width), static_cast<l_int32>(header.height), 32));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmap, shape, "out of memory"));
    pixSetSpp(pix.get(), 4);
    l_uint32* data = pixGetData(pix.get());
    const auto words_per_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
    const std::uint8_t* source = rgba.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        l_uint32* line = data + y * words_per_line;
        for (std::uint32_t x = 0; x < header.width; ++x, source += 4)
            line[x]
                = (l_uint32(source[0]) << 24) | (l_uint32(source[1]) << 16) | (l_uint32(source[2]) << 8) | source[3];
    }
    return pix;
}

// TIFF is read with libtiff directly rather than through gdk-pixbuf's
// loader, which opens it without limits: libtiff sizes a strip's buffer by
// the header's samples per pixel and rows per strip, and a 200-byte file
// with 1000 samples a pixel asked for 65 GB. The buffer size is checked
// before reading, and libtiff refuses any single allocation over the same
// limit as a second line.
constexpr std::uint64_t TIFF_ALLOCATION_LIMIT = 256 << 20;

// The file as libtiff reads it: from memory, never mapped or written.
struct TiffSource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
    std::string error; // libtiff's first error
};

tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->at >= source->bytes.size())
        return 0;
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source->bytes.size() - source->at);
    std::memcpy(buffer, source->bytes.data() + source->at, count);
    source->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return static_cast<toff_t>(-1);
    auto* source = static_cast<TiffSource*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->bytes.size() : 0;
    // libtiff passes negative offsets as huge unsigned ones; wrapping
    // arithmetic gives the intended position, and one past the file's end
    // simply reads nothing.
    source->at = base + offset;
    return source->at;
}

int tiff_close(thandle_t)
{
    return 0;
}

toff_t tiff_size(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->bytes.size();
}

int tiff_map(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiff_unmap(thandle_t, void*, toff_t) { }

int tiff_on_error(TIFF*, void* data, const char* /*module*/, const char* format, va_list arguments)
{
    auto* source = static_cast<TiffSource*>(data);
    if (source->error.empty()) {
        std::array<char, 512> text {};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        source->error = text.data();
    }
    return 1; // handled: nothing goes to standard error
}

int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

inline void close_tiff(TIFF* tiff) noexcept
{
    TIFFClose(tiff);
}
using UniqueTiff = UniqueHandle<TIFF*, close_tiff>;
using UniqueTiffOptions = UniqueHandle<TIFFOpenOptions*, TIFFOpenOptionsFree>;

Result<UniquePix> decode_tiff(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    TiffSource source { .bytes = bytes, .at = 0, .error = {} };
    const UniqueTiffOptions options(TIFFOpenOptionsAlloc());
    if (!options)
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "out of memory"));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(TIFF_ALLOCATION_LIMIT));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_on_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_on_warning, &source);
    // "m": read through the functions above, never a mapping of the bytes.
    const UniqueTiff tiff(TIFFClientOpenExt("image", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close,
        tiff_size, tiff_map, tiff_unmap, options.get()));
    if (!tiff)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            "cannot read the TIFF header: " + (source.error.empty() ? std::string("no directory") : source.error)));

    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1
        || TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            "the image header gives no size (" + std::to_string(width) + " x " + std::to_string(height) + ")"));
    TRY(check_size(width, height));
    std::array<char, 1024> unsupported {};
    if (TIFFRGBAImageOK(tiff.get(), unsupported.data()) != 1)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            std::string("a TIFF layout the decoder does not read: ") + unsupported.data()));
    // The largest buffer the reader takes: one strip or tile, for each
    // plane when the samples lie in separate planes.
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    const bool tiled = TIFFIsTiled(tiff.get()) != 0;
    const std::uint64_t block = tiled ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
    const std::uint64_t buffer = planar == PLANARCONFIG_SEPARATE ? block * 4 : block;
    if (block == 0 || block > TIFF_ALLOCATION_LIMIT || buffer > TIFF_ALLOCATION_LIMIT)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            std::string("a TIFF ") + (tiled ? "tile" : "strip") + " of " + std::to_string(block)
                + " bytes is larger than the decoder reads (at most " + std::to_string(TIFF_ALLOCATION_LIMIT) + ")"));

    UniquePix pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 32));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmap, shape, "out of memory"));
    // A 32-bit Pix has no padding: its words are exactly the raster libtiff
    // fills, one word a pixel, with red in the low byte.
    l_uint32* data = pixGetData(pix.get());
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, data, ORIENTATION_TOPLEFT, 1) != 1)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape,
            "the image data is truncated or corrupt: " + (source.error.empty() ? "no image" : source.error)));
    std::uint16_t extra_count = 0;
    const std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    pixSetSpp(pix.get(), extra_count > 0 ? 4 : 3);
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t abgr = data[i];
        data[i] = (l_uint32(TIFFGetR(abgr)) << 24) | (l_uint32(TIFFGetG(abgr)) << 16) | (l_uint32(TIFFGetB(abgr)) << 8)
            | TIFFGetA(abgr);
    }
    return pix;
}

inline void unref_loader(GdkPixbufLoader* loader) noexcept
{
    g_object_unref(loader);
}
using UniqueLoader = UniqueHandle<GdkPixbufLoader*, unref_loader>;
using UniqueGError = UniqueHandle<GError*, g_error_free>;

// What the loader's header said, whether it was refused, and which rows the
// loader has filled: some loaders hand out a cut file's image without an
// error, with the missing rows left as whatever memory held.
struct HeaderSize {
    int width = 0;
    int height = 0;
    bool refused = false;
    std::vector<bool> rows_filled;
};

void on_area_updated(GdkPixbufLoader*, int /*x*/, int y, int /*width*/, int height, gpointer data)
{
    auto* size = static_cast<HeaderSize*>(data);
    for (int row = std::max(y, 0); row < y + height && row < static_cast<int>(size->rows_filled.size()); ++row)
        size->rows_filled[static_cast<std::size_t>(row)] = true;
}

// The loader reports the header's size before it allocates the pixels; a
// size of 0 x 0 tells it to stop there (as gdk_pixbuf_get_file_info does).
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    auto* size = static_cast<HeaderSize*>(data);
    size->width = width;
    size->height = height;
    if (width <= 0 || height <= 0 || !check_size(std::uint32_t(width), std::uint32_t(height))) {
        size->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    size->rows_filled.assign(static_cast<std::size_t>(height), false);
}

// The other formats go to gdk-pixbuf's own loader for exactly that format:
// its BMP loader reads every compression Windows writes (RLE4, RLE8, bit
// fields, OS/2 headers), it reads icons and cursors, and JPEG and GIF
// through libjpeg-turbo and its own GIF reader. Leptonica reads no
// compressed BMP and no icon.
Result<UniquePix> decode_with_pixbuf(std::span<const std::uint8_t> bytes, const char* type, OcrResultShape shape)
{
    GError* raw_error = nullptr;
    const UniqueLoader loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
    UniqueGError error(raw_error);
    if (!loader)
        return fail(image_error(OcrImageStep::DecoderCreate, shape,
            std::string("no decoder for ") + type + ": " + (error ? error->message : "unknown error")));
    HeaderSize size;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &size);
    g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &size);

    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error) != FALSE;
    // Closing is required whatever happened; its error matters only when
    // writing succeeded.
    GError* close_error = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr) != FALSE;
    if (!written)
        error.reset(raw_error);
    else if (!closed)
        error.reset(close_error);
    if (size.refused) {
        TRY(check_size(std::uint32_t(std::max(size.width, 0)), std::uint32_t(std::max(size.height, 0))));
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            "the image header gives no size (" + std::to_string(size.width) + " x " + std::to_string(size.height)
                + ")"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()); // owned by the loader
    if (!written || !closed || !pixbuf)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape,
            std::string("the image data is truncated or corrupt: ") + (error ? error->message : "no image")));

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (width <= 0 || height <= 0 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
        return fail(image_error(OcrImageStep::GetBitmapGet, shape, "the decoder gave an unexpected pixel layout"));
    // A loader that ignored the refusal is caught here, after the fact.
    TRY(check_size(std::uint32_t(width), std::uint32_t(height)));
    if (std::find(size.rows_filled.begin(), size.rows_filled.end(), false) != size.rows_filled.end())
        return fail(image_error(OcrImageStep::GetBitmapGet, shape, "the image data is truncated or corrupt"));

    UniquePix pix(pixCreate(width, height, 32));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmap, shape, "out of memory"));
    const bool alpha = channels == 4;
    pixSetSpp(pix.get(), alpha ? 4 : 3);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    l_uint32* data = pixGetData(pix.get());
    const auto words_per_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
    for (int y = 0; y < height; ++y) {
        const guint8* source = pixels + static_cast<std::size_t>(y) * stride;
        l_uint32* line = data + static_cast<std::size_t>(y) * words_per_line;
        for (int x = 0; x < width; ++x, source += channels)
            line[x] = (l_uint32(source[0]) << 24) | (l_uint32(source[1]) << 16) | (l_uint32(source[2]) << 8)
                | (alpha ? source[3] : 0xFFu);
    }
    return pix;
}

// A little-endian field of BMP and icon headers; the caller has checked
// that it lies within the bytes.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// gdk-pixbuf's BMP loader sizes its buffers by the header's size fields
// before it checks them: a 70-byte file asked for 1.2 GB. Only the
// header sizes Windows writes pass, and the size is checked here as well.
Result<void> check_bmp_header(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    auto read = [&](std::size_t at, int count) { return read_le(bytes, at, count); };
    constexpr std::array<std::uint32_t, 8> HEADER_SIZES { 12, 16, 40, 52, 56, 64, 108, 124 };
    if (bytes.size() < 18 || std::find(HEADER_SIZES.begin(), HEADER_SIZES.end(), read(14, 4)) == HEADER_SIZES.end())
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape, "not a BMP header the decoder reads"));
    const std::uint32_t header_size = read(14, 4);
    if (bytes.size() < 14 + header_size)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape, "the BMP header is cut short"));
    // The loader also sizes a buffer by where the pixels start: that must
    // lie within the file.
    const std::uint32_t pixels_at = read(10, 4);
    if (pixels_at < 14 + header_size || pixels_at > bytes.size())
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            "the BMP pixel offset " + std::to_string(pixels_at) + " lies outside the file"));
    // And by the palette's colour count: a palette has at most 256 colours.
    if (header_size >= 40 && read(46, 4) > 256)
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
            "a BMP palette of " + std::to_string(read(46, 4)) + " colours (at most 256)"));
    std::uint64_t width = header_size == 12 ? read(18, 2) : read(18, 4);
    std::uint64_t height = header_size == 12 ? read(20, 2) : read(22, 4);
    // Negative heights mark top-down rows.
    if (header_size != 12 && (height & 0x80000000u))
        height = 0x100000000u - height;
    return check_size(width, height);
}

// The icon loader, likewise, sizes its buffer by where an entry's image
// lies: every entry must point inside the file.
Result<void> check_ico_directory(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    auto read = [&](std::size_t at, int count) { return read_le(bytes, at, count); };
    const std::uint64_t entries = bytes.size() >= 6 ? read(4, 2) : 0;
    if (entries == 0 || 6 + 16 * entries > bytes.size())
        return fail(image_error(OcrImageStep::DecoderCreateGet, shape, "the icon directory is empty or cut short"));
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint64_t length = read(entry + 8, 4);
        const std::uint64_t offset = read(entry + 12, 4);
        // 40: the image's own BMP header.
        if (offset + 40 > bytes.size() || length > bytes.size())
            return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
                "icon image " + std::to_string(i + 1) + " lies outside the file"));
        // And its palette by that header's colour count, unchecked: a
        // count of 335 million took 1.3 GB.
        const bool png = starts_with(bytes.subspan(offset), "\x89PNG");
        if (const std::uint32_t colours = read(offset + 32, 4); !png && colours > 256)
            return fail(image_error(OcrImageStep::DecoderCreateGet, shape,
                "icon image " + std::to_string(i + 1) + " has a palette of " + std::to_string(colours)
                    + " colours (at most 256)"));
    }
    return {};
}

} // namespace

Result<UniquePix> decode_ocr_image(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    quiet_leptonica();
    if (bytes.empty())
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "no image data (0 bytes)"));
    switch (sniff_format(bytes)) {
    case ImageFormat::Png:
        return decode_png(bytes, shape);
    case ImageFormat::Bmp:
        TRY(check_bmp_header(bytes, shape));
        return decode_with_pixbuf(bytes, "bmp", shape);
    case ImageFormat::Ico:
        TRY(check_ico_directory(bytes, shape));
        return decode_with_pixbuf(bytes, "ico", shape);
    case ImageFormat::Jpeg:
        return decode_with_pixbuf(bytes, "jpeg", shape);
    case ImageFormat::Gif:
        return decode_with_pixbuf(bytes, "gif", shape);
    case ImageFormat::Tiff:
        return decode_tiff(bytes, shape);
    case ImageFormat::Unknown:
        break;
    }
    return fail(image_error(OcrImageStep::DecoderCreate, shape,
        "not an image in a format the decoder reads (" + std::to_string(bytes.size()) + " bytes)"));
}

} // namespace tolvane
