#pragma once

// Window titles as window managers show them: the text of _NET_WM_NAME or
// WM_NAME in whichever of the X text encodings the client chose.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::x11 {

// How a title property's bytes are encoded, from the property's type.
enum class TitleEncoding {
    Utf8String, // UTF8_STRING
    CompoundText, // COMPOUND_TEXT: ISO 2022 escapes between character sets
    String, // STRING (ISO 8859-1 by definition, often UTF-8 in practice) and
            // any other 8-bit type
};

// Converts COMPOUND_TEXT through Xlib's text-property conversion, which
// knows the character sets the escapes name. It needs an Xlib connection of
// its own (only to name the encoding), opened on first use and closed with
// the decoder, so enumerations without such titles never open one.
class CompoundTextDecoder {
public:
    CompoundTextDecoder() = default;
    CompoundTextDecoder(const CompoundTextDecoder&) = delete;
    CompoundTextDecoder& operator=(const CompoundTextDecoder&) = delete;
    ~CompoundTextDecoder();

    // UTF-8, or nothing when the bytes cannot be converted.
    std::optional<std::string> decode(std::string_view bytes);

private:
    // Xlib's Display, kept opaque: Xlib's macros (None, Success, Status)
    // must not reach the XCB code that includes this header.
    void* m_display = nullptr;
    bool m_tried = false;
};

// The title's text in UTF-8, up to the first NUL (text properties may carry
// one at the end); nothing when the bytes are not what the type says, which
// drops the window like any other whose data cannot be read.
//  - UTF8_STRING: taken as it is when valid.
//  - STRING (and other types): UTF-8 when the bytes are valid UTF-8 (what
//    plain Xlib programs set from UTF-8 text, and what window managers then
//    show), else ISO 8859-1.
//  - COMPOUND_TEXT: through the decoder.
std::optional<std::string> decode_title(
    TitleEncoding encoding, std::string_view bytes, CompoundTextDecoder& compound_text);

} // namespace tolvane::x11
