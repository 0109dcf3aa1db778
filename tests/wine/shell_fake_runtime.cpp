// A scripted stand-in for the WebView2 runtime, inside the stand-in loader
// DLL (mode "fake"): enough of the environment, controller and webview for
// tolvane.exe to open its windows and run its bridge under Wine. It renders
// nothing. A test drives it through a message-only window of the program
// (FAKE_COMMAND_WINDOW_CLASS) and reads what it does on standard output:
//
//   WM_COPYDATA tagged FAKE_COMMAND_TAG, commands separated by '\x1e', fields by tabs:
//     call <label> <page address> <command> <JSON args>   a call from that window's document
//     raw <label> <page address> <message text>           a message exactly as given ("@DOC@"
//                                                         becomes the document's key)
//     navigate <label> <address>                          the page navigates the window
//     navstart <label>                                    a navigation starts and never commits
//     newwindow <label>                                   the page asks for a new window
//   Every navigation raises NavigationStarting at once; the next document
//   starts later (a posted message) and announces its key as the hook does.
//   stdout, one observation per line, each starting with "fake: ":
//     ready | script <label> | settings <label> ... | background <label> <alpha> | document <label> <key>
//     navigate <label> <address> | post <label> <JSON> | newwindow <label> handled=<0|1> | closed <label>

#include "shell_fake_runtime.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One placeholder entry: a vtable slot the program never calls. Used as
// FAKE_SLOT(nn); (the alias only takes the semicolon).
#define FAKE_SLOT(n)                                                                                                   \
    HRESULT STDMETHODCALLTYPE slot_##n() override                                                                      \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    using slot_##n##_placeholder = void

// Converts in two passes: the first call, with no buffer, returns the size in bytes and the second
// fills a string of that size. The length is passed explicitly, so no terminator is counted; the
// single unit U+00DC gives 2 bytes.
std::string utf8(std::wstring_view text)
{
    // The conversion call treats a length of zero as an error, so empty text must not reach it.
    if (text.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The inverse of utf8, with the same two passes, but the size counts UTF-16 units: a four-byte
// UTF-8 character becomes a surrogate pair and counts as 2.
std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Follows the COM rule for strings handed out: the memory comes from the COM task allocator and
// the receiver frees it with CoTaskMemFree. A view need not end in a null, so room for one is
// added and it is written by hand; three characters take 8 bytes.
LPWSTR runtime_string(std::wstring_view text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

// Builds the whole line first and writes it with one WriteFile under the lock, so lines from
// different threads do not mix. Writing to the handle directly bypasses stdio buffering, so a
// waiting test sees the line without a flush.
void say(const std::string& line)
{
    static std::mutex lock;
    const std::string whole = "fake: " + line + "\n";
    std::lock_guard guard(lock);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
}

// COM reference counting for the fakes. The count starts at 1, a reference that belongs to whoever
// called new; that code must either pass it on or call Release. Each derived class supplies its
// own QueryInterface.
template <typename... Interfaces> class Counted : public Interfaces... {
public:
    // Release deletes through this base, so the destructor must be virtual for derived ones, such
    // as FakeWebview's, to run.
    virtual ~Counted() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result is kept in a local because the member no longer exists after the delete.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references { 1 };
};

// Answers for IUnknown and the one named interface, and adds a reference that the caller must
// release. For other ids the output is set to null, as COM requires. An object with a further
// interface has to check that id itself first, as FakeController does.
template <typename Interface, typename Object> HRESULT answer_query(Object* object, REFIID iid, void** out)
{
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
        *out = static_cast<Interface*>(object);
        object->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Reports each switch the program sets as a line of output and remembers none of them.
class FakeSettings final : public Counted<ICoreWebView2Settings> {
public:
    explicit FakeSettings(std::string label)
        : m_label(std::move(label))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2Settings>(this, iid, out);
    }
    // Slot numbers are vtable positions, starting at 03 because the three IUnknown methods come
    // first. Numbers skipped in a run belong to the methods implemented by name.
    FAKE_SLOT(03);
    FAKE_SLOT(04);
    FAKE_SLOT(05);
    FAKE_SLOT(07);
    // The number is pasted into a method name and never evaluated, so a leading zero before 8 or 9
    // is not an invalid octal constant.
    FAKE_SLOT(08);
    FAKE_SLOT(09);
    FAKE_SLOT(10);
    FAKE_SLOT(11);
    FAKE_SLOT(13);
    FAKE_SLOT(14);
    FAKE_SLOT(15);
    FAKE_SLOT(16);
    FAKE_SLOT(17);
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return record("webmessages", on); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return record("devtools", on); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return record("zoom", on); }

private:
    // Switching devtools off in the main window prints "settings main devtools=0".
    HRESULT record(const char* name, BOOL on)
    {
        say("settings " + m_label + " " + name + "=" + (on ? "1" : "0"));
        return S_OK;
    }
    std::string m_label;
};

// Keeps its own copies of the address and the text, so a handler that adds a reference can still
// read them after receive has returned.
class FakeMessageArgs final : public Counted<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    FakeMessageArgs(std::wstring source, std::wstring text)
        : m_source(std::move(source))
        , m_text(std::move(text))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2WebMessageReceivedEventArgs>(this, iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        *source = runtime_string(m_source);
        return S_OK;
    }
    FAKE_SLOT(04);
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        *text = runtime_string(m_text);
        return S_OK;
    }

private:
    std::wstring m_source;
    std::wstring m_text;
};

class FakeNavigationArgs final : public Counted<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit FakeNavigationArgs(std::wstring uri)
        : m_uri(std::move(uri))
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2NavigationStartingEventArgs>(this, iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = runtime_string(m_uri);
        return S_OK;
    }
    FAKE_SLOT(04);
    FAKE_SLOT(05);
    FAKE_SLOT(06);
    FAKE_SLOT(07);
    FAKE_SLOT(08);
    // Each navigation reports the same id, so ids cannot tell two navigations apart here.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        *id = 1;
        return S_OK;
    }

private:
    std::wstring m_uri;
};

// Where a document that starts later is announced from: the command window.
HWND& command_window()
{
    static HWND window = nullptr;
    return window;
}
// The message's lparam carries a heap-allocated label; the window procedure takes ownership of it.
constexpr UINT DOCUMENT_STARTS = WM_APP + 1;

class FakeNewWindowArgs final : public Counted<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2NewWindowRequestedEventArgs>(this, iid, out);
    }
    FAKE_SLOT(03);
    FAKE_SLOT(04);
    FAKE_SLOT(05);
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        m_handled = handled;
        return S_OK;
    }
    // Read by ask_for_new_window as soon as the handler returns, so a later change goes
    // unreported. FALSE from the start means "handled=0" when the handler never calls put_Handled.
    BOOL m_handled = FALSE;
};

// One window's page, reduced to its addresses, document key, token and one handler per event.
// Navigate raises the starting event at once and stores the address as pending; document_starts
// later makes it current, issues a new key and announces it through the message handler.
class FakeWebview final : public Counted<ICoreWebView2> {
public:
    explicit FakeWebview(std::string label)
        : m_label(std::move(label))
    {
    }
    // Gives back the references taken by the add_ methods; a handler that was never registered is
    // still null.
    ~FakeWebview() override
    {
        if (m_on_message)
            m_on_message->Release();
        if (m_on_new_window)
            m_on_new_window->Release();
        if (m_on_navigation)
            m_on_navigation->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2>(this, iid, out);
    }
    // The new object's first reference passes to the caller, so there is no AddRef or Release
    // here.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        *settings = new FakeSettings(m_label);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override
    {
        *uri = runtime_string(m_source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override
    {
        say("navigate " + m_label + " " + utf8(uri));
        // Runs the handler before anything else changes: get_Source still gives the old address,
        // and the old document key still holds. The handler's outcome is not consulted, so the
        // document follows regardless.
        navigation_starts(uri);
        // The document starts later, as the real runtime's does.
        PostMessageW(command_window(), DOCUMENT_STARTS, 0, reinterpret_cast<LPARAM>(new std::string(m_label)));
        // Setting this after the post is in time, because the posted message is handled only when
        // the UI thread returns to its message loop.
        m_next_source = uri;
        return S_OK;
    }
    FAKE_SLOT(06);
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override
    {
        // The caller may drop its own reference after registering, so one is held here until the
        // destructor.
        handler->AddRef();
        m_on_navigation = handler;
        token->value = 3;
        return S_OK;
    }
    FAKE_SLOT(08);
    FAKE_SLOT(09);
    FAKE_SLOT(10);
    FAKE_SLOT(11);
    FAKE_SLOT(12);
    FAKE_SLOT(13);
    FAKE_SLOT(14);
    FAKE_SLOT(15);
    FAKE_SLOT(16);
    FAKE_SLOT(17);
    FAKE_SLOT(18);
    FAKE_SLOT(19);
    FAKE_SLOT(20);
    FAKE_SLOT(21);
    FAKE_SLOT(22);
    FAKE_SLOT(23);
    FAKE_SLOT(24);
    FAKE_SLOT(25);
    FAKE_SLOT(26);
    // Does not run the script; it takes from it the token that later "call" commands need to send.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override
    {
        const std::wstring text(script);
        const std::wstring marker = L"var token = '";
        // Takes the text between the marker's quote and the next one. For "var token = 'ab12'" the
        // marker is 13 long and the closing quote is at 17, so 17 - 0 - 13 = 4 characters are
        // taken. A script without the marker leaves the earlier token in place.
        if (const auto at = text.find(marker); at != std::wstring::npos)
            m_token = utf8(text.substr(at + marker.size(), text.find(L'\'', at + marker.size()) - at - marker.size()));
        const bool link_script = text.find(L"plugin:shell|open") != std::wstring::npos;
        say("script " + m_label + (link_script ? " with-link-clicks" : ""));
        // The completion handler runs inside this call, so the caller must be ready for its result
        // before the method returns.
        handler->Invoke(S_OK, L"script-1");
        return S_OK;
    }
    FAKE_SLOT(28);
    FAKE_SLOT(29);
    FAKE_SLOT(30);
    FAKE_SLOT(31);
    // The message goes no further than standard output, where a test reads it; no page answers.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override
    {
        say("post " + m_label + " " + utf8(json));
        return S_OK;
    }
    FAKE_SLOT(33);
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override
    {
        handler->AddRef();
        m_on_message = handler;
        token->value = 1;
        return S_OK;
    }
    FAKE_SLOT(35);
    FAKE_SLOT(36);
    FAKE_SLOT(37);
    FAKE_SLOT(38);
    FAKE_SLOT(39);
    FAKE_SLOT(40);
    FAKE_SLOT(41);
    FAKE_SLOT(42);
    FAKE_SLOT(43);
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override
    {
        handler->AddRef();
        m_on_new_window = handler;
        token->value = 2;
        return S_OK;
    }
    FAKE_SLOT(45);
    FAKE_SLOT(46);
    FAKE_SLOT(47);
    FAKE_SLOT(48);
    FAKE_SLOT(49);
    FAKE_SLOT(50);
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }

    // Raises the event and changes no state, which lets "navstart" use it alone for a navigation
    // that never commits.
    void navigation_starts(const std::wstring& uri)
    {
        if (!m_on_navigation)
            return;
        auto* args = new FakeNavigationArgs(uri);
        m_on_navigation->Invoke(this, args);
        // Drops the creator's reference; the arguments live on only if the handler added one of
        // its own.
        args->Release();
    }
    // The next document has committed and its hook announces its key.
    void document_starts()
    {
        // Shared by all webviews, so two windows never get the same key from this counter until it
        // wraps.
        static unsigned next_document = 1;
        char key[16];
        // The counter is printed in hexadecimal: the first key is "d1-", the tenth "da-", the
        // sixteenth "d10-". With 32 bits the longest is 10 characters, which fits with its
        // terminator.
        std::snprintf(key, sizeof key, "d%x-", next_document++);
        m_document = key;
        // Key and address change before the announcement, so a handler that calls get_Source while
        // receiving it sees the new document.
        m_source = m_next_source;
        say("document " + m_label + " " + m_document);
        // The announcement has the shape of a call, an id then a newline, but with nothing after
        // the key and nothing after the newline.
        receive(m_source, wide(m_document + "\n"));
    }
    [[nodiscard]] const std::string& document() const { return m_document; }
    [[nodiscard]] const std::wstring& source() const { return m_source; }

    // The address comes from the caller rather than from m_source, so a test can send a message
    // that claims to come from another page than the current one. Without a registered handler the
    // message is dropped silently.
    void receive(const std::wstring& source, const std::wstring& text)
    {
        if (!m_on_message)
            return;
        auto* args = new FakeMessageArgs(source, text);
        m_on_message->Invoke(this, args);
        args->Release();
    }
    void ask_for_new_window()
    {
        if (!m_on_new_window)
            return;
        auto* args = new FakeNewWindowArgs();
        m_on_new_window->Invoke(this, args);
        // Must come before the Release below, which may delete the arguments.
        say("newwindow " + m_label + " handled=" + (args->m_handled ? "1" : "0"));
        args->Release();
    }
    [[nodiscard]] const std::string& token() const { return m_token; }

private:
    std::string m_label;
    std::wstring m_source;
    std::wstring m_next_source;
    std::string m_document;
    std::string m_token;
    ICoreWebView2NavigationStartingEventHandler* m_on_navigation = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* m_on_message = nullptr;
    ICoreWebView2NewWindowRequestedEventHandler* m_on_new_window = nullptr;
};

// The webviews by window label, on the program's UI thread only.
std::map<std::string, FakeWebview*>& webviews()
{
    static std::map<std::string, FakeWebview*> all;
    return all;
}

// Owns the webview's first reference and keeps the webview reachable by label from construction
// until Close.
class FakeController final : public Counted<ICoreWebView2Controller2> {
public:
    FakeController(std::string label, FakeWebview* webview)
        : m_label(std::move(label))
        , m_webview(webview)
    {
        // The map borrows the pointer without a reference, so the entry must be gone before the
        // controller lets go of the webview.
        webviews()[m_label] = m_webview;
    }
    // Covers a program that releases the controller without closing it; after an explicit Close
    // the second call does nothing.
    ~FakeController() override { Close(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        // ICoreWebView2Controller2 extends this interface, but answer_query knows just the one it
        // is given and IUnknown, so the base id is matched here.
        if (IsEqualIID(iid, __uuidof(ICoreWebView2Controller))) {
            *out = static_cast<ICoreWebView2Controller*>(this);
            AddRef();
            return S_OK;
        }
        return answer_query<ICoreWebView2Controller2>(this, iid, out);
    }
    FAKE_SLOT(03);
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    FAKE_SLOT(05);
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
    FAKE_SLOT(07);
    FAKE_SLOT(08);
    FAKE_SLOT(09);
    FAKE_SLOT(10);
    FAKE_SLOT(11);
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    FAKE_SLOT(13);
    FAKE_SLOT(14);
    FAKE_SLOT(15);
    FAKE_SLOT(16);
    FAKE_SLOT(17);
    FAKE_SLOT(18);
    FAKE_SLOT(19);
    FAKE_SLOT(20);
    FAKE_SLOT(21);
    FAKE_SLOT(22);
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        // The null pointer marks a closed controller, so "closed" is printed once however often
        // this is called.
        if (!m_webview)
            return S_OK;
        // The entry goes first because the Release may destroy the webview. If the program still
        // holds a reference the object lives on, but commands no longer find it.
        webviews().erase(m_label);
        m_webview->Release();
        m_webview = nullptr;
        say("closed " + m_label);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override
    {
        if (!m_webview)
            return E_FAIL;
        // The caller gets a reference of its own and can keep the webview after the controller has
        // closed.
        m_webview->AddRef();
        *webview = m_webview;
        return S_OK;
    }
    FAKE_SLOT(26);
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override
    {
        // Just the alpha is reported. It is a byte, but to_string prints it as a number, so an
        // opaque colour gives 255 and a fully transparent one 0.
        say("background " + m_label + " " + std::to_string(color.A));
        return S_OK;
    }

private:
    std::string m_label;
    FakeWebview* m_webview;
};

// Derives the label from the window's title, since the parent window is all the program passes in.
// The two known titles map to "main" and "overlay"; any other title is its own label, so a test
// must address that window by its title.
std::string label_of(HWND window)
{
    // Zeroed, so a window without a title gives an empty label. Longer titles are cut to 255
    // characters.
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    const std::wstring_view text(title);
    return text == L"tolvane" ? "main" : text == L"tolvane overlay" ? "overlay" : utf8(text);
}

class FakeEnvironment final : public Counted<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return answer_query<ICoreWebView2Environment>(this, iid, out);
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
    {
        const std::string label = label_of(parent);
        // The new webview's first reference passes to the controller, which releases it in Close.
        auto* controller = new FakeController(label, new FakeWebview(label));
        say("controller " + label);
        // The handler runs before this method returns and must add a reference to keep the
        // controller; otherwise the Release below destroys it and closes the webview.
        handler->Invoke(S_OK, controller);
        controller->Release();
        return S_OK;
    }
    FAKE_SLOT(04);
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        *version = runtime_string(L"fake-1.0");
        return S_OK;
    }
};

// Keeps empty fields, so n tabs always give n + 1 fields: "a", two tabs and "b" give "a", "" and
// "b", and an empty line gives one empty field. The field counts in run_command rely on this.
std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Carries out one command on the webview named in the second field. "call", "raw" and "navigate"
// need their exact number of fields, so a literal tab inside the JSON or the message text turns
// the line into an unknown command.
void run_command(const std::string& line)
{
    static unsigned next_call = 1;
    const auto fields = split_tabs(line);
    if (fields.empty())
        return;
    // A line without a label takes the same path as one with an unknown label, and both are
    // reported.
    const auto found = fields.size() > 1 ? webviews().find(fields[1]) : webviews().end();
    if (found == webviews().end()) {
        say("no webview for: " + line);
        return;
    }
    FakeWebview* webview = found->second;
    if (fields[0] == "call" && fields.size() == 5) {
        char id[32];
        // The id is the current document's key followed by a hexadecimal counter shared by all
        // windows: in document "d1-" the first call is "d1-1" and, if it is the tenth overall,
        // "d1-a".
        std::snprintf(id, sizeof id, "%s%x", webview->document().c_str(), next_call++);
        // The command and arguments are inserted as they stand, without escaping, so the arguments
        // field must already be valid JSON.
        const std::string text = std::string(id) + "\n{\"token\":\"" + webview->token() + "\",\"cmd\":\"" + fields[3]
            + "\",\"args\":" + fields[4] + "}";
        webview->receive(wide(fields[2]), wide(text));
    } else if (fields[0] == "raw" && fields.size() == 4) {
        std::string text = fields[3];
        // Replaces the first marker only; 5 is its length. With key "d2-", "@DOC@7" becomes
        // "d2-7". Neither id nor token is added, so the test controls the whole message.
        if (const auto at = text.find("@DOC@"); at != std::string::npos)
            text.replace(at, 5, webview->document());
        webview->receive(wide(fields[2]), wide(text));
    } else if (fields[0] == "navigate" && fields.size() == 3) {
        webview->Navigate(wide(fields[2]).c_str());
    } else if (fields[0] == "navstart") {
        // Announces a navigation to the current address but posts no document start, so the old
        // document and its key stay current.
        webview->navigation_starts(webview->source());
    } else if (fields[0] == "newwindow") {
        webview->ask_for_new_window();
    } else {
        say("unknown command: " + line);
    }
}

// Runs on the thread that created the window. WM_COPYDATA is sent rather than posted, so the
// sender waits until its whole batch of commands has run.
LRESULT CALLBACK command_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data->dwData == FAKE_COMMAND_TAG) {
            // The sender's data is valid only during this message, so it is copied. The length
            // comes from cbData, so a terminating null counted by the sender would become part of
            // the last command.
            const std::string text(static_cast<const char*>(data->lpData), data->cbData);
            std::size_t start = 0;
            // Runs the piece before each separator, then the rest: for "a", separator, "b" it runs
            // "a" with end at 1, then "b" from position 2. Text that ends in a separator yields a
            // last, empty command, reported as having no webview.
            for (auto end = text.find('\x1e');; end = text.find('\x1e', start)) {
                run_command(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        return 1;
    }
    if (message == DOCUMENT_STARTS) {
        // Takes over the string allocated in Navigate, so it is freed even when the window has
        // closed in the meantime.
        const std::unique_ptr<std::string> label(reinterpret_cast<std::string*>(lparam));
        // Looks the webview up again by label, since it may have been closed between the post and
        // this message.
        if (const auto found = webviews().find(*label); found != webviews().end())
            found->second->document_starts();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// The window must exist before the handler is told of the environment: a webview the handler
// creates may navigate at once, and Navigate posts to that window.
HRESULT create_fake_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = command_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = FAKE_COMMAND_WINDOW_CLASS;
    RegisterClassExW(&window_class);
    // HWND_MESSAGE makes it message-only: it is never shown and top-level enumeration does not
    // list it, so it does not appear among the program's own windows.
    command_window() = CreateWindowExW(
        0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);

    auto* environment = new FakeEnvironment();
    // Printed once window creation has been attempted, so a test can wait for this line before it
    // looks for the command window.
    say("ready");
    // Called before this function returns. The handler must add a reference to keep the
    // environment beyond the Release that follows.
    handler->Invoke(S_OK, environment);
    environment->Release();
    return S_OK;
}
