// The Linux engine's image decoding: every format and compression the
// Windows decoder reads, and what a hostile page may send instead (lying
// headers, cut files, a PNG whose text chunk inflates to a gigabyte, a file
// that is not what its first bytes say).

#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An unopened file reads as empty, so a missing fixture is reported here by name and not as an odd
// decoder error later. The check is non-fatal, and the empty vector is still returned.
Bytes fixture(const std::string& name)
{
    std::ifstream file(std::string(TOLVANE_OCR_FIXTURES) + "/" + name, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function called bytes.
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Success comes back as the literal text "decoded", so one string comparison covers both outcomes,
// and an image that decodes when it should be refused shows up as a plain mismatch.
std::string decode_error(const Bytes& bytes)
{
    auto decoded = decode_ocr_image(bytes, OcrResultShape::Text);
    return decoded ? "decoded" : decoded.error().message;
}

// Overwrites count bytes in place, lowest byte first: 100000 is 0x000186A0 and is stored as A0 86
// 01 00. The checked at() throws past the end, so a patch cannot change the file's length. count
// must not exceed 4, the width of value.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The mirror of put_le for JPEG and PNG fields, highest byte first: 60000 is 0xEA60, and with
// count 2 the shifts are 8 then 0, giving EA 60.
void put_be(Bytes& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

// Returns the offset of the first match at or after from. With no match it records a failure and
// returns bytes.size(), so a later put_le or put_be relative to it throws instead of patching a
// wrong place.
std::size_t find(const Bytes& bytes, std::initializer_list<std::uint8_t> pattern, std::size_t from = 0)
{
    auto it
        = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), pattern.begin(), pattern.end());
    EXPECT_NE(it, bytes.end());
    return static_cast<std::size_t>(it - bytes.begin());
}

// Sets the image width and height entries of a little-endian TIFF's first
// directory.
void tiff_size(Bytes& tiff, std::uint32_t width, std::uint32_t height)
{
    // The last byte is widened before its shift, because as an int a value of 0x80 or more would
    // land in the sign bit and spoil the offset.
    std::size_t ifd = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (std::size_t(tiff[7]) << 24);
    int count = tiff[ifd] | (tiff[ifd + 1] << 8);
    for (int i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the 2-byte count, so entry 2 starts at ifd + 26.
        // Within an entry the tag is at 0, the type at 2, the count at 4 and the value at 8.
        std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
        int tag = tiff[entry] | (tiff[entry + 1] << 8);
        int type = tiff[entry + 2] | (tiff[entry + 3] << 8);
        // Type 3 is a 16-bit value and gets a 2-byte write; other types get 4. The entry keeps its
        // type, so a size above 65535 would be cut in a 16-bit entry.
        if (tag == 256 || tag == 257)
            put_le(tiff, entry + 8, tag == 256 ? width : height, type == 3 ? 2 : 4);
    }
}

// A little-endian RGB TIFF of `width` x `height` pixels with `samples`
// 16-bit samples each (the extra ones unassociated) in one LZW strip of 64
// bytes: a reader that sizes its strip buffer by the header asks for
// width x height x samples x 2 bytes.
Bytes tiff_with_samples(std::uint32_t width, std::uint32_t height, std::uint16_t samples)
{
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    constexpr std::uint16_t SHORT = 3, LONG = 4;
    constexpr std::size_t ENTRIES = 11;
    // The table of sample depths follows the 8-byte header, the entry count, the 11 entries and
    // the 4-byte link to the next directory: 8 + 2 + 132 + 4 = 146.
    const std::size_t depths_at = 8 + 2 + 12 * ENTRIES + 4;
    // With 1000 samples the strip starts at 146 + 2000 = 2146, so the file is 2210 bytes long,
    // while a 16384 x 2000 header implies 16384 x 2000 x 1000 x 2 = 65536000000 bytes of pixels.
    const std::size_t strip_at = depths_at + 2 * std::size_t(samples);
    // Tags are in ascending order, as TIFF requires. Tag 258 holds an offset, which fits only when
    // samples is above 2, since one or two 16-bit values would sit in the entry itself. Rows per
    // strip (278) equals height, which makes the whole picture a single strip.
    const Entry entries[ENTRIES] = {
        { 256, LONG, 1, width },
        { 257, LONG, 1, height },
        { 258, SHORT, samples, static_cast<std::uint32_t>(depths_at) },
        { 259, SHORT, 1, 5 }, // LZW
        { 262, SHORT, 1, 2 }, // RGB
        { 273, LONG, 1, static_cast<std::uint32_t>(strip_at) },
        { 277, SHORT, 1, samples },
        { 278, LONG, 1, height },
        { 279, LONG, 1, 64 },
        { 284, SHORT, 1, 1 },
        { 338, SHORT, 1, 0 },
    };
    Bytes tiff { 'I', 'I', 42, 0, 8, 0, 0, 0 };
    // The zero fill also supplies the link to the next directory, where 0 ends the chain, and the
    // contents of the strip.
    tiff.resize(strip_at + 64);
    put_le(tiff, 8, ENTRIES, 2);
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        const std::size_t at = 10 + 12 * i;
        put_le(tiff, at, entries[i].tag, 2);
        put_le(tiff, at + 2, entries[i].type, 2);
        put_le(tiff, at + 4, entries[i].count, 4);
        // A single SHORT sits in the first two bytes of the value field. The count test sends the
        // depths entry to the 4-byte write, because its value is an offset although its type is
        // SHORT.
        put_le(tiff, at + 8, entries[i].value, entries[i].type == SHORT && entries[i].count == 1 ? 2 : 4);
    }
    for (std::size_t i = 0; i < samples; ++i)
        put_le(tiff, depths_at + 2 * i, 16, 2);
    return tiff;
}

// Appends length, type, data and checksum, so a 13-byte IHDR adds 25 bytes. type must have at
// least four characters, and exactly four are copied.
void put_png_chunk(Bytes& png, const char* type, const Bytes& data)
{
    std::size_t start = png.size();
    png.resize(start + 8);
    put_be(png, start, static_cast<std::uint32_t>(data.size()), 4);
    std::copy(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(start + 4));
    png.insert(png.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length field, hence the start + 4. It has to
    // be computed before the vector grows by the four bytes that hold it.
    uLong crc = crc32(0, png.data() + start + 4, static_cast<uInt>(png.size() - start - 4));
    png.resize(png.size() + 4);
    put_be(png, png.size() - 4, static_cast<std::uint32_t>(crc), 4);
}

// A 1 x 1 PNG with a zTXt chunk of `mebibytes` zero bytes deflated (about
// 1 kB per MiB): a decoder that inflates text chunks holds all of it.
Bytes png_text_bomb(int mebibytes)
{
    Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // The bytes left at zero select the standard compression and filter methods and no
    // interlacing.
    Bytes header(13, 0);
    put_be(header, 0, 1, 4);
    put_be(header, 4, 1, 4);
    header[8] = 8; // depth
    header[9] = 6; // RGBA
    put_png_chunk(png, "IHDR", header);
    // A zTXt chunk begins with its keyword, a terminating zero and the compression method, 0 for
    // deflate; the compressed stream is appended straight after.
    Bytes text { 'b', 'o', 'm', 'b', 0, 0 };
    // Zero initialisation leaves the allocator pointers null, which makes zlib use its own.
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // The same block of zeros is fed in every round, so the builder holds only the compressed text
    // and never the full size.
    Bytes zeros(1 << 20, 0), out(1 << 16);
    for (int i = 0; i < mebibytes; ++i) {
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Only the last round finishes the stream; finishing sooner would end the text after one
        // block. mebibytes must therefore be at least 1.
        int flush = i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer may mean that more is pending, so deflate runs again
        // until it leaves room. By then the input block is used up and can be replaced.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            text.insert(text.end(), out.begin(), out.end() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The text chunk is placed ahead of IDAT, so a reader going through the file in order meets it
    // before the pixels.
    put_png_chunk(png, "zTXt", text);
    // One row: filter type 0, then red, green, blue and an opaque alpha. The 64-byte buffer is
    // ample for five bytes, and compress() replaces length with the size actually used.
    Bytes pixel { 0, 0x10, 0x20, 0x30, 0xFF }, idat(64);
    uLongf length = idat.size();
    compress(idat.data(), &length, pixel.data(), pixel.size());
    idat.resize(length);
    put_png_chunk(png, "IDAT", idat);
    put_png_chunk(png, "IEND", {});
    return png;
}

} // namespace

TEST(OcrTesseractDecode, ReadsEveryFormatAndCompressionOfTheWindowsDecoder)
{
    // 16 x 16: red, green, blue and white quadrants.
    const char* names[] = { "rgb24.bmp", "rgb24-top-down.bmp", "palette8.bmp", "palette4.bmp", "rle8.bmp", "rle4.bmp",
        "bitfields565.bmp", "bitfields32.bmp", "os2.bmp", "icon.ico", "baseline.jpg", "progressive.jpg", "picture.gif",
        "lzw.tif", "deflate.tif", "plain.tif", "picture.png" };
    // The points lie well inside the quadrants, which meet at 8. A flipped or mirrored picture, or
    // swapped channels, puts a wrong colour at one of them: upside down, (3, 3) would be blue.
    const struct {
        int x, y;
        l_int32 r, g, b;
    } samples[] = { { 3, 3, 255, 0, 0 }, { 12, 3, 0, 255, 0 }, { 3, 12, 0, 0, 255 }, { 12, 12, 255, 255, 255 } };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto decoded = decode_ocr_image(fixture(name), OcrResultShape::Text);
        // Fatal, because the lines below dereference the result; the first file that fails ends
        // the test, and the trace names it.
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(pixGetWidth(decoded->get()), 16);
        ASSERT_EQ(pixGetHeight(decoded->get()), 16);
        for (const auto& s : samples) {
            l_int32 r = 0, g = 0, b = 0;
            // Leptonica reports an error here for a pix that is not 32 bits deep, so palette
            // images must arrive expanded to full colour.
            ASSERT_EQ(pixGetRGBPixel(decoded->get(), s.x, s.y, &r, &g, &b), 0);
            // JPEG is lossy by a step or two.
            EXPECT_NEAR(r, s.r, 4) << s.x << "," << s.y;
            EXPECT_NEAR(g, s.g, 4) << s.x << "," << s.y;
            EXPECT_NEAR(b, s.b, 4) << s.x << "," << s.y;
        }
    }
}

TEST(OcrTesseractDecode, HeadersClaimingHugeImagesAreRefusedBeforeThePixels)
{
    // There are two limits, on the side and on the pixel count, and the cases cover both: 16000 x
    // 16000 passes the side limit but has 256000000 pixels, and 16000 x 2600 has 41600000, just
    // above 40000000.
    const std::string refused = "RecognizeAsync: image of ";
    const struct {
        const char* name;
        const char* fixture;
        // A lambda without captures converts to this plain function pointer, so each case carries
        // its own edit of the fixture.
        void (*patch)(Bytes&);
        const char* size;
        const char* decoders_own_error = nullptr; // the decoder refuses it first
    } cases[] = {
        { "BMP", "rgb24.bmp", [](Bytes& b) { put_le(b, 18, 100000, 4), put_le(b, 22, 100000, 4); }, "100000 x 100000" },
        { "BMP RLE8 within the side limit", "rle8.bmp",
            [](Bytes& b) { put_le(b, 18, 16000, 4), put_le(b, 22, 16000, 4); }, "16000 x 16000" },
        { "ICO", "icon.ico",
            [](Bytes& b) {
                // The first directory entry starts at byte 6 and keeps its image offset 12 bytes
                // in, at 18.
                std::size_t image = b[18] | (b[19] << 8) | (b[20] << 16);
                // An icon's bitmap header counts the colour rows and the mask rows together, so
                // 60000 stands for a picture 30000 high.
                put_le(b, image + 4, 30000, 4), put_le(b, image + 8, 60000, 4);
            },
            nullptr,
            "GetSoftwareBitmapAsync.get: the image data is truncated or corrupt: Invalid header in icon (image size)" },
        { "JPEG", "baseline.jpg",
            [](Bytes& b) {
                // After the two marker bytes come a 2-byte length and a 1-byte precision, which
                // puts the height at +5 and the width at +7.
                std::size_t sof = find(b, { 0xFF, 0xC0 });
                put_be(b, sof + 5, 60000, 2), put_be(b, sof + 7, 60000, 2);
            },
            "60000 x 60000" },
        { "progressive JPEG", "progressive.jpg",
            [](Bytes& b) {
                // Progressive files mark their frame header with C2 instead of C0; the layout is
                // the same.
                std::size_t sof = find(b, { 0xFF, 0xC2 });
                put_be(b, sof + 5, 10000, 2), put_be(b, sof + 7, 10000, 2);
            },
            "10000 x 10000" },
        { "GIF", "picture.gif",
            [](Bytes& b) {
                // Both the screen size and the frame size are raised, so the claim is huge
                // whichever of them a reader goes by.
                put_le(b, 6, 65535, 2), put_le(b, 8, 65535, 2);
                // The block's left and top, both zero, are part of the pattern because a lone 0x2C
                // could also turn up in the colour table.
                std::size_t descriptor = find(b, { 0x2C, 0, 0, 0, 0 });
                put_le(b, descriptor + 5, 65535, 2), put_le(b, descriptor + 7, 65535, 2);
            },
            "65535 x 65535" },
        { "TIFF", "lzw.tif", [](Bytes& b) { tiff_size(b, 50000, 50000); }, "50000 x 50000" },
        { "TIFF within the side limit", "lzw.tif", [](Bytes& b) { tiff_size(b, 16000, 2600); }, "16000 x 2600" },
        { "PNG", "picture.png", [](Bytes& b) { put_be(b, 16, 9000, 4), put_be(b, 20, 9000, 4); }, "9000 x 9000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = fixture(c.fixture);
        c.patch(bytes);
        if (c.decoders_own_error)
            EXPECT_EQ(decode_error(bytes), c.decoders_own_error);
        else
            EXPECT_EQ(decode_error(bytes),
                refused + c.size
                    + " pixels is larger than the engine accepts (at most 16384 pixels a side and 40000000 pixels)");
    }
}

// Fields the loaders size buffers by before checking them (found by
// fuzz_ocr_decode): each asked for gigabytes from a file of a few hundred
// bytes.
TEST(OcrTesseractDecode, HeaderFieldsThatSizeBuffersMustFitTheFile)
{
    // error omits the prefix shared by these cases, which is added at the comparison. BMP offsets
    // count from the file start: 10 is the pixel offset, 14 the header size and 46 the palette
    // size. An icon count of 0xFFFF would need over a megabyte of 16-byte directory entries.
    const struct {
        const char* name;
        const char* fixture;
        void (*patch)(Bytes&);
        const char* error;
    } cases[] = {
        { "BMP header size", "palette4.bmp", [](Bytes& b) { put_le(b, 14, 0x47000028, 4); },
            "not a BMP header the decoder reads" },
        { "BMP pixel offset", "palette4.bmp", [](Bytes& b) { put_le(b, 10, 0xF0000000, 4); },
            "the BMP pixel offset 4026531840 lies outside the file" },
        { "BMP palette size", "palette4.bmp", [](Bytes& b) { put_le(b, 46, 0x10008000, 4); },
            "a BMP palette of 268468224 colours (at most 256)" },
        { "icon image offset", "icon.ico", [](Bytes& b) { put_le(b, 18, 0x2D465455, 4); },
            "icon image 1 lies outside the file" },
        { "icon count", "icon.ico", [](Bytes& b) { put_le(b, 4, 0xFFFF, 2); },
            "the icon directory is empty or cut short" },
        { "icon palette size", "icon.ico",
            [](Bytes& b) {
                std::size_t image = b[18] | (b[19] << 8) | (b[20] << 16);
                // An icon image has no 14-byte file header, so the palette size is at +32 here,
                // not at 46 as in a BMP.
                put_le(b, image + 32, 0x1400B060, 4);
            },
            "icon image 1 has a palette of 335589472 colours (at most 256)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = fixture(c.fixture);
        c.patch(bytes);
        EXPECT_EQ(decode_error(bytes), std::string("BitmapDecoder::CreateAsync.get: ") + c.error);
    }
    // The picture is within the size limit; its strip of 1000 samples a
    // pixel would take 65 GB.
    EXPECT_EQ(decode_error(tiff_with_samples(16384, 2000, 1000)),
        "BitmapDecoder::CreateAsync.get: a TIFF strip of 65536000000 bytes is larger than the decoder reads (at most "
        "268435456)");
}

// A file cut inside its pixels is refused: some loaders would hand out the
// rows they had, the rest uninitialised memory.
TEST(OcrTesseractDecode, CutFilesFailWithTheDecodersText)
{
    for (const char* name : { "rgb24.bmp", "rle8.bmp", "rle4.bmp", "bitfields32.bmp", "icon.ico", "baseline.jpg",
             "progressive.jpg", "picture.gif", "lzw.tif", "picture.png" }) {
        SCOPED_TRACE(name);
        Bytes bytes = fixture(name);
        // Six bytes leave little more than a signature, 30 end early in the file, and half keeps
        // the headers' claims but not all the data. Fixtures must be at least 30 bytes long.
        for (std::size_t length : { std::size_t(6), std::size_t(30), bytes.size() / 2 }) {
            SCOPED_TRACE(length);
            std::string error = decode_error(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
            // The stage that notices the cut varies with format and length, so only the start of
            // the message is checked. The text "decoded" matches none of the three, so an accepted
            // file fails too.
            EXPECT_TRUE(error.starts_with("BitmapDecoder::CreateAsync")
                || error.starts_with("GetSoftwareBitmapAsync.get: ") || error.starts_with("RecognizeAsync: image of "))
                << error;
        }
    }
}

TEST(OcrTesseractDecode, TheContentDecidesNotTheName)
{
    Bytes png = fixture("picture.png");
    Bytes bmp = fixture("rgb24.bmp");
    // The second file follows whole, its own signature included, so its header fields no longer
    // sit where the leading signature says they should.
    auto with_signature = [](std::string_view signature, const Bytes& rest) {
        Bytes bytes(signature.begin(), signature.end());
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    using namespace std::string_view_literals;
    const struct {
        const char* name;
        Bytes bytes;
        // Null means that any refusal by one of the three stages will do. The byte counts in the
        // exact messages are the lengths of the literals, so editing a literal changes the
        // expected text.
        const char* error;
    } cases[] = {
        { "a BMP, whatever the data URL said", bmp, "decoded" },
        { "SVG", with_signature("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"sv, {}),
            "BitmapDecoder::CreateAsync: not an image in a format the decoder reads (64 bytes)" },
        { "XPM", with_signature("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000\", \"a\"};"sv, {}),
            "BitmapDecoder::CreateAsync: not an image in a format the decoder reads (58 bytes)" },
        { "a GIF signature before a PNG", with_signature("GIF89a"sv, png), nullptr },
        { "a BMP signature before a PNG", with_signature("BM"sv, png), nullptr },
        { "a PNG signature before a BMP", with_signature("\x89PNG\r\n\x1A\n"sv, bmp), nullptr },
        { "a JPEG signature before a TIFF", with_signature("\xFF\xD8\xFF"sv, fixture("lzw.tif")), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = decode_error(c.bytes);
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_TRUE(error.starts_with("BitmapDecoder::CreateAsync")
                || error.starts_with("GetSoftwareBitmapAsync.get: ") || error.starts_with("RecognizeAsync: image of "))
                << error;
    }
}

TEST(OcrTesseractDecode, PngTextChunksAreNotInflated)
{
    // 256 MiB of text in about 260 kB; the picture is read, the text never.
    auto decoded = decode_ocr_image(png_text_bomb(256), OcrResultShape::Text);
    ASSERT_TRUE(decoded) << decoded.error().message;
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(decoded->get(), 0, 0, &r, &g, &b);
    // PNG is lossless and the pixel is opaque, so the values written by png_text_bomb must come
    // back exactly, without the tolerance the JPEG fixtures need.
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 0x30);
}
