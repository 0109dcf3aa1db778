/*
 * Converts between PNG files and data URLs for the command line, one function for each direction.
 * Both load their whole input before converting and write to stdout only after the conversion has
 * succeeded, so a failed conversion leaves stdout empty. Errors go to stderr, and the returned int
 * is the exit status.
 */
#include "image_tools.hpp"

#include "image/data_url.hpp"
#include "input_file.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

// The encoder needs a PNG decoder to read its input. libspng serves the Linux
// build; the Windows build has none yet and says so.
#if __has_include(<spng.h>) && !defined(_WIN32)
#define TOLVANE_TOOLS_HAVE_SPNG 1
#include <spng.h>
#endif

namespace tolvane::tools {

namespace {

// Reaching the end of the stream is the normal outcome; only bad(), a broken read, counts as
// failure.
bool read_all(std::istream& in, std::string& bytes)
{
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void set_binary(std::FILE* stream)
{
#if defined(_WIN32)
    // Text mode would change line-ending bytes, and a PNG file has CR LF and LF in its very
    // signature.
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

#if defined(TOLVANE_TOOLS_HAVE_SPNG)
// Any PNG (palette, grey, 16-bit, tRNS) comes out as 8-bit RGBA, the capture format.
Result<RgbaFrame> read_png_as_frame(const std::string& file)
{
    // The destructor frees the decoder on each of the early returns below.
    struct Context {
        spng_ctx* ctx = spng_ctx_new(0);
        ~Context() { spng_ctx_free(ctx); }
    } context;
    if (!context.ctx)
        return fail(std::string("spng_ctx_new failed"));
    auto failed = [](const char* call, int code) { return fail(std::string(call) + ": " + spng_strerror(code)); };
    if (int code = spng_set_png_buffer(context.ctx, file.data(), file.size()))
        return failed("spng_set_png_buffer", code);
    spng_ihdr header {};
    if (int code = spng_get_ihdr(context.ctx, &header))
        return failed("spng_get_ihdr", code);
    std::size_t size = 0;
    // The library works out the buffer size for the output format: at 4 bytes a pixel, a 2 × 3
    // image needs 24 bytes, whatever its own colour type.
    if (int code = spng_decoded_image_size(context.ctx, SPNG_FMT_RGBA8, &size))
        return failed("spng_decoded_image_size", code);
    RgbaFrame frame { header.width, header.height, std::vector<std::uint8_t>(size) };
    // SPNG_DECODE_TRNS applies the tRNS chunk; without it, pixels made transparent that way would
    // come out opaque.
    if (int code = spng_decode_image(context.ctx, frame.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return failed("spng_decode_image", code);
    return frame;
}
#endif

} // namespace

int encode_image_command(const std::string& path)
{
#if defined(TOLVANE_TOOLS_HAVE_SPNG)
    auto file = read_input_file(path);
    if (!file) {
        std::cerr << file.error().message << "\n";
        return 1;
    }
    auto frame = read_png_as_frame(*file);
    if (!frame) {
        // The decoder's message names only the library call that failed, so the path is added
        // here. Messages from read_input_file() already contain it.
        std::cerr << path << ": " << frame.error().message << "\n";
        return 1;
    }
    auto url = encode_frame_as_data_url(std::move(*frame));
    if (!url) {
        std::cerr << url.error().message << "\n";
        return 1;
    }
    url->push_back('\n');
    std::fwrite(url->data(), 1, url->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
#else
    (void)path;
    std::fputs("--encode-image is not supported on this platform (no PNG decoder in this build)\n", stderr);
    return 1;
#endif
}

int decode_data_url_command(const std::string& path_or_dash)
{
    std::string text;
    if (path_or_dash == "-") {
        // This has to happen before the first read from std::cin, or bytes could already have been
        // translated.
        set_binary(stdin);
        if (!read_all(std::cin, text)) {
            std::cerr << "cannot read standard input\n";
            return 1;
        }
    } else {
        auto file = read_input_file(path_or_dash);
        if (!file) {
            std::cerr << file.error().message << "\n";
            return 1;
        }
        text = std::move(*file);
    }
    // One final line ending is the file's, not the URL's (what --encode-image
    // prints ends with one); anything else reaches the decoder as it is.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
        text.pop_back();

    auto bytes = decode_png_data_url(text);
    if (!bytes) {
        std::cerr << bytes.error().message << "\n";
        return 1;
    }
    // Without this, Windows would write each LF byte of the image as CR LF.
    set_binary(stdout);
    std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tolvane::tools
