// Our WebView2 declarations against the published interface ids and vtable
// slots: a wrong IID makes QueryInterface fail on a real runtime, a wrong
// slot calls another method.

#include "platform/win32/webview2_abi.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Turns a GUID into the registry form that StringFromGUID2 writes: braces, hyphens and upper-case
// hex digits. The comparison below is exact, so the published literals must be spelled the same
// way; lower-case digits in one would fail the test although the id is equal.
std::wstring text_of(const GUID& guid)
{
    // The text takes 38 characters and a terminator, so 64 leaves room. Zeroing the buffer keeps
    // it a valid empty string should the call write nothing, and the comparison then fails
    // cleanly.
    wchar_t buffer[64] = {};
    StringFromGUID2(guid, buffer, 64);
    return buffer;
}

// g++ (Itanium C++ ABI, also on mingw) represents a pointer to a virtual
// member function as 1 + the entry's byte offset in the vtable.
template <typename Method> std::ptrdiff_t slot_of(Method method)
{
    // Mirrors the two words of a member pointer under that ABI: first the function address or
    // encoded vtable offset, then the adjustment to `this`. Only the first word is needed for the
    // slot.
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } representation {};
    // Stops the build where member pointers have another layout, as with MSVC, whose pointers for
    // single-inheritance classes are one word. Without it the copy below could read past the
    // argument.
    static_assert(sizeof(Method) == sizeof(Representation));
    // Copies the bytes because a member pointer can't be cast to an integer or to this struct.
    std::memcpy(&representation, &method, sizeof representation);
    // Function addresses are even here, so a clear low bit means a plain address. The -1 matches
    // no published slot, so a method declared without `virtual` shows up as a failed row.
    if ((representation.pointer & 1) == 0)
        return -1; // not a virtual function
    // Removes the tag bit, then divides by the size of a vtable entry. For slot 3 in a 64-bit
    // build the offset is 24 and the stored value 25, giving (25 - 1) / 8 = 3; in a 32-bit build
    // it is 13, giving 12 / 4 = 3.
    return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

} // namespace

TEST(Webview2Abi, InterfaceIdsAreThePublishedOnes)
{
    const struct {
        const char* name;
        // Comes from the header under test, while `published` is typed out separately. Filling in
        // a literal from the header's own value would make its row compare the header with itself.
        GUID declared;
        const wchar_t* published;
    } cases[] = {
        { "ICoreWebView2Environment", __uuidof(ICoreWebView2Environment), L"{B96D755E-0319-4E92-A296-23436F46A1FC}" },
        { "ICoreWebView2Controller", __uuidof(ICoreWebView2Controller), L"{4D00C0D1-9434-4EB6-8078-8697A560334F}" },
        { "ICoreWebView2Controller2", __uuidof(ICoreWebView2Controller2), L"{C979903E-D4CA-4228-92EB-47EE3FA96EAB}" },
        { "ICoreWebView2", __uuidof(ICoreWebView2), L"{76ECEACB-0462-4D94-AC83-423A6793775E}" },
        { "ICoreWebView2Settings", __uuidof(ICoreWebView2Settings), L"{E562E4F0-D7FA-43AC-8D71-C05150499F00}" },
        { "ICoreWebView2WebMessageReceivedEventArgs", __uuidof(ICoreWebView2WebMessageReceivedEventArgs),
            L"{0F99A40C-E962-4207-9E92-E3D542EFF849}" },
        { "ICoreWebView2NewWindowRequestedEventArgs", __uuidof(ICoreWebView2NewWindowRequestedEventArgs),
            L"{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}" },
        { "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
            __uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
            L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}" },
        { "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
            __uuidof(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
            L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}" },
        { "ICoreWebView2WebMessageReceivedEventHandler", __uuidof(ICoreWebView2WebMessageReceivedEventHandler),
            L"{57213F19-00E6-49FA-8E07-898EA01ECBD2}" },
        { "ICoreWebView2NewWindowRequestedEventHandler", __uuidof(ICoreWebView2NewWindowRequestedEventHandler),
            L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}" },
        { "ICoreWebView2NavigationStartingEventArgs", __uuidof(ICoreWebView2NavigationStartingEventArgs),
            L"{5B495469-E119-438A-9B18-7604F25F2E49}" },
        { "ICoreWebView2NavigationStartingEventHandler", __uuidof(ICoreWebView2NavigationStartingEventHandler),
            L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}" },
        { "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
            __uuidof(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
            L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One side is a std::wstring, so this compares characters; two raw wchar_t pointers would
        // compare addresses. EXPECT rather than ASSERT lets the remaining rows run after a
        // mismatch.
        EXPECT_EQ(text_of(c.declared), c.published);
    }
}

// IUnknown fills slots 0 to 2, so an interface's own first method is slot 3, and a derived
// interface such as Controller2 carries on after its base. Only positions are compared: a wrong
// parameter list in the right slot passes.
TEST(Webview2Abi, CalledMethodsSitInTheirPublishedSlots)
{
    // A method missing from or added to a declaration shifts all those after it. If one were
    // dropped between add_NavigationStarting (7) and AddScriptToExecuteOnDocumentCreated (27), the
    // rows for 27, 32, 34, 44 and 51 would each come out one lower, while 3, 4, 5 and 7 would
    // still match.
    const struct {
        const char* name;
        std::ptrdiff_t declared;
        std::ptrdiff_t published;
    } cases[] = {
        { "IUnknown::AddRef", slot_of(&ICoreWebView2::AddRef), 1 },
        { "IUnknown::Release", slot_of(&ICoreWebView2::Release), 2 },
        { "Environment::CreateCoreWebView2Controller", slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller),
            3 },
        { "Environment::get_BrowserVersionString", slot_of(&ICoreWebView2Environment::get_BrowserVersionString), 5 },
        { "Controller::put_IsVisible", slot_of(&ICoreWebView2Controller::put_IsVisible), 4 },
        { "Controller::put_Bounds", slot_of(&ICoreWebView2Controller::put_Bounds), 6 },
        { "Controller::MoveFocus", slot_of(&ICoreWebView2Controller::MoveFocus), 12 },
        { "Controller::NotifyParentWindowPositionChanged",
            slot_of(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23 },
        { "Controller::Close", slot_of(&ICoreWebView2Controller::Close), 24 },
        { "Controller::get_CoreWebView2", slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25 },
        { "Controller2::put_DefaultBackgroundColor", slot_of(&ICoreWebView2Controller2::put_DefaultBackgroundColor),
            27 },
        { "CoreWebView2::get_Settings", slot_of(&ICoreWebView2::get_Settings), 3 },
        { "CoreWebView2::get_Source", slot_of(&ICoreWebView2::get_Source), 4 },
        { "CoreWebView2::Navigate", slot_of(&ICoreWebView2::Navigate), 5 },
        { "CoreWebView2::AddScriptToExecuteOnDocumentCreated",
            slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27 },
        { "CoreWebView2::PostWebMessageAsJson", slot_of(&ICoreWebView2::PostWebMessageAsJson), 32 },
        { "CoreWebView2::add_NavigationStarting", slot_of(&ICoreWebView2::add_NavigationStarting), 7 },
        { "CoreWebView2::add_WebMessageReceived", slot_of(&ICoreWebView2::add_WebMessageReceived), 34 },
        { "NavigationStartingEventArgs::get_Uri", slot_of(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3 },
        { "NavigationStartingEventArgs::get_NavigationId",
            slot_of(&ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9 },
        { "CoreWebView2::add_NewWindowRequested", slot_of(&ICoreWebView2::add_NewWindowRequested), 44 },
        { "CoreWebView2::OpenDevToolsWindow", slot_of(&ICoreWebView2::OpenDevToolsWindow), 51 },
        { "Settings::put_IsWebMessageEnabled", slot_of(&ICoreWebView2Settings::put_IsWebMessageEnabled), 6 },
        { "Settings::put_AreDevToolsEnabled", slot_of(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12 },
        { "Settings::put_IsZoomControlEnabled", slot_of(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18 },
        { "WebMessageReceivedEventArgs::get_Source", slot_of(&ICoreWebView2WebMessageReceivedEventArgs::get_Source),
            3 },
        { "WebMessageReceivedEventArgs::TryGetWebMessageAsString",
            slot_of(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5 },
        { "NewWindowRequestedEventArgs::put_Handled", slot_of(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled),
            6 },
        { "EnvironmentCompletedHandler::Invoke",
            slot_of(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3 },
        { "ControllerCompletedHandler::Invoke",
            slot_of(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3 },
        { "WebMessageReceivedEventHandler::Invoke", slot_of(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3 },
        { "NavigationStartingEventHandler::Invoke", slot_of(&ICoreWebView2NavigationStartingEventHandler::Invoke), 3 },
        { "NewWindowRequestedEventHandler::Invoke", slot_of(&ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3 },
        { "AddScriptCompletedHandler::Invoke",
            slot_of(&ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.declared, c.published);
    }
}

// These types cross the binary boundary to the runtime, so their layout has to agree with what it
// was built against, just as the slots do.
TEST(Webview2Abi, ValueTypesHaveTheirPublishedSizes)
{
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    // The size check alone would miss reordered members: with alpha last the struct would still be
    // 4 bytes, but the channels would be mixed up.
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u); // alpha first
    // The token holds a 64-bit value, so it stays 8 bytes in 32-bit builds too.
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON), 4u);
    // BOOL is a 32-bit integer, unlike the one-byte C++ bool; a callee writing through a BOOL
    // pointer stores all four bytes.
    EXPECT_EQ(sizeof(BOOL), 4u);
}
