#pragma once

// What every Win32 back-end file shares: one owner per OS object, and the one
// place an OS error becomes text. Windows builds only.

#include "core/result.hpp"
#include "core/unique_handle.hpp"
#include "core/utf16.hpp"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace tolvane::win32 {

// Text between our UTF-8 and the UTF-16 of Win32 calls. Invalid UTF-8
// becomes U+FFFD.
inline std::wstring wide(std::string_view utf8)
{
    const std::u16string text = utf16_from_utf8(utf8);
    return { text.begin(), text.end() };
}

// An unpaired surrogate becomes U+FFFD: addresses, titles, paths and messages
// are shown or checked whatever the system handed over.
inline std::string narrow(std::wstring_view text)
{
    return utf8_from_utf16_replacing(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's message for an error code in the user's language, without
// the trailing line break.
std::string system_message(DWORD code);
// "{system message} (os error {n})": the form of the texts whose label names
// the object rather than the call (the installer's "create <path>: ...").
std::string os_error_text(DWORD code);

// "{call}: {system message} (code {n})", the failed call named once.
Error os_error(std::string_view call, DWORD code);
Error last_os_error(std::string_view call);
// For HRESULT-returning calls (the compositor, COM).
Error hresult_error(std::string_view call, HRESULT result);

// One owner per OS object. Each empty value is null: calls that fail with
// INVALID_HANDLE_VALUE (CreateFileW) are checked before their handle is owned.
using UniqueKernelHandle = ::tolvane::UniqueHandle<HANDLE, CloseHandle>;
using UniqueMemoryDc = ::tolvane::UniqueHandle<HDC, DeleteDC>;
using UniqueGdiObject = ::tolvane::UniqueHandle<HGDIOBJ, DeleteObject>;
using UniqueRegistryKey = ::tolvane::UniqueHandle<HKEY, RegCloseKey>;

// A dedicated class: a window's device context is released with ReleaseDC
// against its window, so it carries the owner along.
class WindowDc {
public:
    WindowDc() noexcept = default;
    WindowDc(HWND owner, HDC dc) noexcept
        : m_owner(owner)
        , m_dc(dc)
    {
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    WindowDc(WindowDc&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr))
        , m_dc(std::exchange(other.m_dc, nullptr))
    {
    }
    WindowDc& operator=(WindowDc&&) = delete;
    ~WindowDc() { reset(); }

    [[nodiscard]] HDC get() const noexcept { return m_dc; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }
    void reset() noexcept
    {
        if (m_dc)
            ReleaseDC(m_owner, m_dc);
        m_dc = nullptr;
    }

private:
    HWND m_owner = nullptr;
    HDC m_dc = nullptr;
};

// A dedicated class: undoing a SelectObject needs the DC and the object it
// replaced. Puts that object back, so the bitmap is free to be read and deleted.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept
        : m_dc(dc)
        , m_previous(SelectObject(dc, object))
    {
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() { restore(); }
    void restore() noexcept
    {
        if (m_previous && m_previous != HGDI_ERROR)
            SelectObject(m_dc, m_previous);
        m_previous = nullptr;
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace tolvane::win32
