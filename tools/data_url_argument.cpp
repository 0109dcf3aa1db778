/*
 * Swaps a reference to image data in a command's JSON arguments for the data itself, in place.
 * Arguments with nothing to expand count as success and stay untouched; only a failed read is an
 * error.
 */
#include "data_url_argument.hpp"

#include "image/base64.hpp"
#include "image/data_url.hpp"
#include "input_file.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace tolvane::tools {

namespace {

Result<std::string> read_source(const std::string& source)
{
    std::string bytes;
    if (source == "-") {
#if defined(_WIN32)
        // In text mode Windows would turn CR LF into LF and stop at a Ctrl-Z byte, which damages
        // image data.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad())
            return fail("cannot read standard input");
        return bytes;
    }
    return read_input_file(source.substr(1));
}

} // namespace

Result<void> expand_data_url_argument(Json& arguments)
{
    if (!arguments.is_object())
        return {};
    auto it = arguments.find("dataUrl");
    if (it == arguments.end() || !it->is_string())
        return {};
    // This refers to the string inside arguments, so it must not be used once *it has been
    // assigned.
    const auto& value = it->get_ref<const std::string&>();
    if (value != "-" && !value.starts_with('@'))
        return {};

    auto content = read_source(value);
    if (!content)
        return fail(content.error().with_context("dataUrl: "));
    std::string& text = *content;
    if (text.starts_with("data:")) {
        // CR LF is tested first; the plain '\n' test would match it too and leave the '\r' behind.
        if (text.ends_with("\r\n"))
            text.resize(text.size() - 2);
        else if (text.ends_with('\n'))
            text.pop_back();
        *it = std::move(text);
    } else {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        *it = std::string(PNG_DATA_URL_PREFIX) + base64_encode(bytes);
    }
    return {};
}

} // namespace tolvane::tools
