#include "capture/x11/x11_title.hpp"

#include "core/utf8.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tolvane::x11 {

namespace {

bool valid_utf8(std::string_view text)
{
    return sanitize_utf8(text) == text;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::string_view up_to_nul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// Xlib's own handler ends the process when this side connection breaks; the
// conversion then simply fails (the title is dropped with its window).
void ignore_lost_connection(Display*, void*) { }

} // namespace

CompoundTextDecoder::~CompoundTextDecoder()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

std::optional<std::string> CompoundTextDecoder::decode(std::string_view bytes)
{
    if (!m_tried) {
        m_tried = true;
        m_display = XOpenDisplay(nullptr);
        if (m_display)
            XSetIOErrorExitHandler(static_cast<Display*>(m_display), ignore_lost_connection, nullptr);
    }
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return std::nullopt;
    std::string copy(bytes);
    XTextProperty property {};
    property.value = reinterpret_cast<unsigned char*>(copy.data());
    property.encoding = XInternAtom(display, "COMPOUND_TEXT", False);
    property.format = 8;
    property.nitems = copy.size();
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that had no UTF-8 form; those come
    // back as a default character, as a window manager would show them.
    const int status = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    if (status < Success || !list)
        return std::nullopt;
    std::string text;
    // Several NUL-separated elements are one text for a title.
    for (int i = 0; i < count; ++i)
        text.append(list[i]);
    XFreeStringList(list);
    if (!valid_utf8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> decode_title(
    TitleEncoding encoding, std::string_view bytes, CompoundTextDecoder& compound_text)
{
    switch (encoding) {
    case TitleEncoding::Utf8String: {
        auto text = up_to_nul(bytes);
        if (!valid_utf8(text))
            return std::nullopt;
        return std::string(text);
    }
    case TitleEncoding::String: {
        auto text = up_to_nul(bytes);
        if (valid_utf8(text))
            return std::string(text); // ASCII, or UTF-8 sent as STRING
        return latin1_to_utf8(text);
    }
    case TitleEncoding::CompoundText:
        return compound_text.decode(up_to_nul(bytes));
    }
    return std::nullopt;
}

} // namespace tolvane::x11
