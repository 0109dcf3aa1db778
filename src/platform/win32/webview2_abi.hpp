/*
 * Gives the shell typed access to WebView2 objects whose methods are called by vtable position,
 * not by name. Control runs from the loader's export to an environment, from there to a
 * controller, and from the controller to the web view with its settings, navigation, scripts and
 * messages. Environment and controller creation answer later through a completion handler's
 * Invoke, while events call a registered handler each time they occur. The compiler cannot check
 * the slot order, so an entry added, dropped or moved makes the later calls in that interface land
 * on the wrong method.
 */
#pragma once

// Our own declarations of the WebView2 COM interfaces the shell calls,
// because mingw-w64 ships none. Only the methods we call are named; every
// other vtable entry before the last one we use is a placeholder
// (slot_NN), so the layout matches the published ABI slot for slot.
// Declarations end after the last slot we call: later slots are never
// reached through these types. Each interface carries its IID through
// __CRT_UUID_DECL, so __uuidof, IID_PPV_ARGS and ComPtr::As work.
//
// Layout rules this relies on: single inheritance from IUnknown, no
// virtual destructor (it would add slots), STDMETHODCALLTYPE everywhere.

#include <windows.h>

#include <eventtoken.h>
#include <objbase.h>
#include <unknwn.h>

// Numbers count from the start of the vtable: IUnknown fills slots 0 to 2, so an interface's own
// first entry is 03. The number is pasted as written, so PLACEHOLDER(04) declares slot_04. Using a
// number twice in one struct fails to compile, but a skipped number does not, so count the named
// methods too when editing.
#define TOLVANE_WEBVIEW2_PLACEHOLDER(n) virtual HRESULT STDMETHODCALLTYPE slot_##n() = 0

// Four bytes, alpha first; passed by value. Only alpha 0 or 255 is accepted.
struct COREWEBVIEW2_COLOR {
    // Aggregate initialisation follows this order: { 255, 32, 64, 128 } is opaque with red 32,
    // green 64 and blue 128.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// The fixed int type keeps the argument four bytes wide, as the ABI expects. NEXT and PREVIOUS
// stand for tabbing forwards or backwards into the page.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The interfaces refer to one another only through pointers, so incomplete types are enough here.
// ICoreWebView2EnvironmentOptions is never completed: it appears only as a pointer parameter, for
// which the loader passes null.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;

// Completion handlers and event handlers: we implement these.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Check result before using environment. The pointer is lent for the duration of the call, so
    // a handler that keeps it must take its own reference. The Handler template derives its
    // function type from &Interface::Invoke, so each handler interface needs exactly one Invoke,
    // returning HRESULT and using STDMETHODCALLTYPE.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
// This ties the IID to the type for __uuidof. Handler's QueryInterface compares against it, so a
// wrong digit here would make the handler answer E_NOINTERFACE when asked for its own interface.
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5,
    0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // The controller is lent in the same way; without a reference of the handler's own it may be
    // gone after Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9,
    0xf5, 0xbd, 0xe7, 0xf6, 0x8c)

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0,
    0x1e, 0xcb, 0xd2)

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f,
    0xbd, 0x76, 0xe3)

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7,
    0xab, 0x56, 0x51)

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The id names the registered script for a later removal. The removal method is only a
    // placeholder in ICoreWebView2, so it cannot be called by name through these types.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
__CRT_UUID_DECL(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc,
    0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)

// Objects the runtime gives us.

struct ICoreWebView2Environment : IUnknown {
    // Slot 3. A success code means only that creation has started; the controller, or the reason
    // there is none, arrives through handler.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
        = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(04); // CreateWebResourceResponse
    // The runtime allocates the string and the caller frees it with CoTaskMemFree, which
    // RuntimeString does when passed as put().
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
};
__CRT_UUID_DECL(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)

struct ICoreWebView2Controller : IUnknown {
    TOLVANE_WEBVIEW2_PLACEHOLDER(03); // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(05); // get_Bounds
    // The rectangle is passed by value and is relative to the parent window's client area, not to
    // the screen.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(07);
    TOLVANE_WEBVIEW2_PLACEHOLDER(08);
    TOLVANE_WEBVIEW2_PLACEHOLDER(09);
    TOLVANE_WEBVIEW2_PLACEHOLDER(10);
    TOLVANE_WEBVIEW2_PLACEHOLDER(11);
    // Slot 12: the five placeholders 07 to 11 fill the gap after put_Bounds in slot 6.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(13);
    TOLVANE_WEBVIEW2_PLACEHOLDER(14);
    TOLVANE_WEBVIEW2_PLACEHOLDER(15);
    TOLVANE_WEBVIEW2_PLACEHOLDER(16);
    TOLVANE_WEBVIEW2_PLACEHOLDER(17);
    TOLVANE_WEBVIEW2_PLACEHOLDER(18);
    TOLVANE_WEBVIEW2_PLACEHOLDER(19);
    TOLVANE_WEBVIEW2_PLACEHOLDER(20);
    TOLVANE_WEBVIEW2_PLACEHOLDER(21); // get_ParentWindow
    TOLVANE_WEBVIEW2_PLACEHOLDER(22); // put_ParentWindow
    // Slot 23. The runtime does not see the parent window move by itself, so the host reports it
    // to keep popups and similar windows in place.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down explicitly, which is separate from releasing the COM references to
    // it.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};
__CRT_UUID_DECL(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    // Numbering carries on from the base, whose last method sits in slot 25. Repeating a base
    // number such as 22 would compile, but it would override the base's slot_22 instead of adding
    // an entry, and put_DefaultBackgroundColor would move from slot 27 to 26.
    TOLVANE_WEBVIEW2_PLACEHOLDER(26); // get_DefaultBackgroundColor
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};
__CRT_UUID_DECL(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab)

struct ICoreWebView2Settings : IUnknown {
    TOLVANE_WEBVIEW2_PLACEHOLDER(03);
    TOLVANE_WEBVIEW2_PLACEHOLDER(04);
    TOLVANE_WEBVIEW2_PLACEHOLDER(05);
    // Governs whether page messages reach the host at all. A change takes effect at the next
    // navigation, so set it before the first one.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(07);
    TOLVANE_WEBVIEW2_PLACEHOLDER(08);
    TOLVANE_WEBVIEW2_PLACEHOLDER(09);
    TOLVANE_WEBVIEW2_PLACEHOLDER(10);
    TOLVANE_WEBVIEW2_PLACEHOLDER(11);
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(13);
    TOLVANE_WEBVIEW2_PLACEHOLDER(14);
    TOLVANE_WEBVIEW2_PLACEHOLDER(15);
    TOLVANE_WEBVIEW2_PLACEHOLDER(16);
    TOLVANE_WEBVIEW2_PLACEHOLDER(17);
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};
__CRT_UUID_DECL(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // Out-strings are allocated by the runtime; free with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(04); // get_WebMessageAsJson
    // Fails with E_INVALIDARG when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42,
    0xef, 0xf8, 0x49)

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(04); // get_IsUserInitiated
    TOLVANE_WEBVIEW2_PLACEHOLDER(05); // get_IsRedirected
    TOLVANE_WEBVIEW2_PLACEHOLDER(06); // get_RequestHeaders
    TOLVANE_WEBVIEW2_PLACEHOLDER(07); // get_Cancel
    TOLVANE_WEBVIEW2_PLACEHOLDER(08); // put_Cancel
    // Redirects within one navigation keep the same id, so it can match later events to the
    // navigation that caused them.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2,
    0x5f, 0x2e, 0x49)

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    TOLVANE_WEBVIEW2_PLACEHOLDER(03); // get_Uri
    TOLVANE_WEBVIEW2_PLACEHOLDER(04); // put_NewWindow
    TOLVANE_WEBVIEW2_PLACEHOLDER(05); // get_NewWindow
    // Slot 6. Setting TRUE without supplying a new window keeps the runtime from opening a popup
    // of its own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d,
    0x1e, 0xaf, 0xb9)

struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns once the navigation is accepted, not when the page has loaded. The URI needs its
    // scheme.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(06); // NavigateToString
    // Slot 7. The token receives the registration's identity, which is what unregistering would
    // need.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token)
        = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(08);
    TOLVANE_WEBVIEW2_PLACEHOLDER(09);
    TOLVANE_WEBVIEW2_PLACEHOLDER(10);
    TOLVANE_WEBVIEW2_PLACEHOLDER(11);
    TOLVANE_WEBVIEW2_PLACEHOLDER(12);
    TOLVANE_WEBVIEW2_PLACEHOLDER(13);
    TOLVANE_WEBVIEW2_PLACEHOLDER(14);
    TOLVANE_WEBVIEW2_PLACEHOLDER(15);
    TOLVANE_WEBVIEW2_PLACEHOLDER(16);
    TOLVANE_WEBVIEW2_PLACEHOLDER(17);
    TOLVANE_WEBVIEW2_PLACEHOLDER(18);
    TOLVANE_WEBVIEW2_PLACEHOLDER(19);
    TOLVANE_WEBVIEW2_PLACEHOLDER(20);
    TOLVANE_WEBVIEW2_PLACEHOLDER(21);
    TOLVANE_WEBVIEW2_PLACEHOLDER(22);
    TOLVANE_WEBVIEW2_PLACEHOLDER(23);
    TOLVANE_WEBVIEW2_PLACEHOLDER(24);
    TOLVANE_WEBVIEW2_PLACEHOLDER(25);
    TOLVANE_WEBVIEW2_PLACEHOLDER(26);
    // Slot 27, after the nineteen placeholders 08 to 26. The script runs in documents created
    // after registration, before their own scripts, so a page already loaded is not affected.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
        = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(28); // RemoveScriptToExecuteOnDocumentCreated
    TOLVANE_WEBVIEW2_PLACEHOLDER(29); // ExecuteScript
    TOLVANE_WEBVIEW2_PLACEHOLDER(30); // CapturePreview
    TOLVANE_WEBVIEW2_PLACEHOLDER(31); // Reload
    // Slot 32. The text must be valid JSON; a plain string needs its quotes and escapes.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(33); // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token)
        = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(35);
    TOLVANE_WEBVIEW2_PLACEHOLDER(36);
    TOLVANE_WEBVIEW2_PLACEHOLDER(37);
    TOLVANE_WEBVIEW2_PLACEHOLDER(38);
    TOLVANE_WEBVIEW2_PLACEHOLDER(39);
    TOLVANE_WEBVIEW2_PLACEHOLDER(40);
    TOLVANE_WEBVIEW2_PLACEHOLDER(41);
    TOLVANE_WEBVIEW2_PLACEHOLDER(42);
    TOLVANE_WEBVIEW2_PLACEHOLDER(43);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token)
        = 0;
    TOLVANE_WEBVIEW2_PLACEHOLDER(45);
    TOLVANE_WEBVIEW2_PLACEHOLDER(46);
    TOLVANE_WEBVIEW2_PLACEHOLDER(47);
    TOLVANE_WEBVIEW2_PLACEHOLDER(48); // get_DocumentTitle
    TOLVANE_WEBVIEW2_PLACEHOLDER(49); // AddHostObjectToScript
    TOLVANE_WEBVIEW2_PLACEHOLDER(50);
    // Slot 51, the last one declared. Calling a later method means first filling every slot
    // between.
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
};
__CRT_UUID_DECL(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)

// The loader's export, resolved at run time from WebView2Loader.dll.
using CreateCoreWebView2EnvironmentWithOptionsFunction
    = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
        ICoreWebView2EnvironmentOptions* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Narrow because GetProcAddress takes only narrow names, while the DLL name below is wide for
// LoadLibraryExW. The loader also uses this text to name the failed call in its errors.
inline constexpr char CREATE_WEBVIEW2_ENVIRONMENT_EXPORT[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr wchar_t WEBVIEW2_LOADER_DLL[] = L"WebView2Loader.dll";

#undef TOLVANE_WEBVIEW2_PLACEHOLDER
