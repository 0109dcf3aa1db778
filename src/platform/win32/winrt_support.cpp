/*
 * Turns failed Windows Runtime calls into readable text, and wraps string conversion and class
 * factory lookup so that their failures come back as such text. A failure code passes through
 * os_error_text, which looks for a description first in the thread's error information and then in
 * the system's message table, before format_os_error_text adds the code in hex. Because that error
 * information belongs to the thread and is consumed when read, the text has to be made straight
 * after the failing call, on the same thread.
 */
#include "platform/win32/winrt_support.hpp"

#include "core/utf16.hpp"

#include <roapi.h>

#include <cstdio>
#include <limits>

namespace tolvane::winrt {

namespace {

using UniqueBstr = UniqueHandle<BSTR, SysFreeString>;

// The length comes from the BSTR itself, so embedded nulls are kept. The view borrows the owner's
// memory and must not outlive it.
std::u16string_view bstr_view(const UniqueBstr& text)
{
    if (!text)
        return {};
    return { reinterpret_cast<const char16_t*>(text.get()), SysStringLen(text.get()) };
}

// A call whose failure was ignored earlier may have left its own information
// behind: only information about this very code counts.
std::u16string restricted_error_description(abi::IRestrictedErrorInfo* info, HRESULT code)
{
    if (!info)
        return {};
    BSTR description_raw = nullptr;
    BSTR restricted_raw = nullptr;
    BSTR capability_raw = nullptr;
    HRESULT reported = S_OK;
    const HRESULT read = info->GetErrorDetails(&description_raw, &reported, &restricted_raw, &capability_raw);
    // All three strings get owners before the result is checked, so the early return below frees
    // them too.
    const UniqueBstr description(description_raw);
    const UniqueBstr restricted(restricted_raw);
    const UniqueBstr capability(capability_raw);
    if (FAILED(read) || reported != code)
        return {};
    if (!bstr_view(restricted).empty())
        return std::u16string(bstr_view(restricted));
    return std::u16string(bstr_view(description));
}

// Empty when the system has no message for the code.
std::u16string system_message(HRESULT code)
{
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast; the memory it receives must go back through LocalFree. Inserts are ignored
    // because no arguments are passed for placeholders such as %1.
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length != 0 && buffer)
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    if (buffer)
        LocalFree(buffer);
    return text;
}

} // namespace

std::string format_os_error_text(std::u16string_view description, HRESULT code)
{
    // System messages usually end in a line break: "Access is denied.\r\n" with 0x80070005 becomes
    // "Access is denied. (0x80070005)". A description of nothing but white space ends up empty and
    // leaves the code alone.
    while (!description.empty()
        && std::u16string_view(u" \t\n\v\f\r").find(description.back()) != std::u16string_view::npos)
        description.remove_suffix(1);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(code)));
    if (description.empty())
        return hex;
    std::string text = utf8_from_utf16_replacing(description);
    text += " (";
    text += hex;
    text += ")";
    return text;
}

std::string os_error_text(HRESULT code)
{
    // Taking the information clears it from the thread.
    ComPtr<abi::IRestrictedErrorInfo> info;
    // Having no error information is reported as S_FALSE, which SUCCEEDED would accept, so the
    // comparison is with S_OK itself.
    if (GetRestrictedErrorInfo(info.GetAddressOf()) != S_OK)
        info.Reset();
    return os_error_text(code, info.Get());
}

std::string os_error_text(HRESULT code, abi::IRestrictedErrorInfo* info)
{
    std::u16string description = restricted_error_description(info, code);
    if (description.empty())
        description = system_message(code);
    return format_os_error_text(description, code);
}

Result<UniqueHString> make_hstring(std::u16string_view text)
{
    // The length parameter below is 32 bits wide; without this check the cast would silently cut a
    // longer text short.
    if (text.size() > std::numeric_limits<UINT32>::max())
        return fail(os_error_text(E_INVALIDARG));
    HSTRING created = nullptr;
    if (HRESULT hr = WindowsCreateString(
            reinterpret_cast<const wchar_t*>(text.data()), static_cast<UINT32>(text.size()), &created);
        FAILED(hr))
        return fail(os_error_text(hr));
    return UniqueHString(created);
}

std::u16string to_u16string(HSTRING text)
{
    UINT32 length = 0;
    const wchar_t* buffer = WindowsGetStringRawBuffer(text, &length);
    if (!buffer)
        return {};
    return { reinterpret_cast<const char16_t*>(buffer), length };
}

Result<void*> get_activation_factory(const wchar_t* class_id, REFIID iid)
{
    // A reference to the literal: nothing to allocate or free.
    HSTRING_HEADER header {};
    HSTRING name = nullptr;
    // The name points into class_id and header, so both must stay alive until the last activation
    // call below.
    if (HRESULT hr = WindowsCreateStringReference(class_id, static_cast<UINT32>(wcslen(class_id)), &header, &name);
        FAILED(hr))
        return fail(os_error_text(hr));
    void* factory = nullptr;
    HRESULT hr = RoGetActivationFactory(name, iid, &factory);
    if (hr == CO_E_NOTINITIALIZED) {
        // The blocking threads initialise nothing themselves; they use the
        // process's multithreaded apartment, kept for the life of the process.
        CO_MTA_USAGE_COOKIE cookie {};
        if (HRESULT joined = CoIncrementMTAUsage(&cookie); FAILED(joined))
            return fail(os_error_text(joined));
        hr = RoGetActivationFactory(name, iid, &factory);
    }
    if (FAILED(hr))
        return fail(os_error_text(hr));
    // Callers may rely on a non-null pointer after success: ActivationFactory passes it straight
    // to is_agile, which dereferences it.
    if (!factory)
        return fail(os_error_text(E_POINTER));
    return factory;
}

bool is_agile(void* object)
{
    auto* unknown = static_cast<IUnknown*>(object);
    ComPtr<IUnknown> agile;
    // Only the answer matters; the reference a successful query adds is released when the ComPtr
    // goes out of scope.
    return SUCCEEDED(unknown->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(agile.GetAddressOf())));
}

} // namespace tolvane::winrt
