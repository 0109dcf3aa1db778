// The Win32 single-instance check and URL-scheme registration with real
// processes, a real message window and the registry of a Wine prefix.

#include "app/deep_links.hpp"
#include "app/win32_hand_off.hpp"
#include "app/win32/url_scheme_win32.hpp"
#include "child_process.hpp"
#include "config/application_config.hpp"
#include "core/utf16.hpp"

#include <windows.h>

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::ChildProcess;
using tolvane::testing::program_folder;

namespace {

const wchar_t* const PROGRAM = L"single_instance_program.exe";

// A failed conversion gives an empty string, which then shows up as a mismatch. The cast relies on
// wchar_t being 16 bits wide, as it is on Windows.
std::string utf8(const std::wstring& text)
{
    auto converted = utf8_from_utf16({ reinterpret_cast<const char16_t*>(text.data()), text.size() });
    return converted ? *converted : std::string();
}

std::string current_directory()
{
    std::wstring buffer(MAX_PATH * 4, L'\0');
    // On success the call returns the length without the terminating zero, so the resize cuts the
    // buffer to exactly the path.
    buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    return utf8(buffer);
}

// The lines after "handoff" up to "end".
std::vector<std::string> read_hand_off(ChildProcess& first)
{
    std::vector<std::string> lines;
    if (first.read_line() != "handoff")
        return lines;
    // An empty line ends the loop too: read_line() gives one when the child has no more output, so
    // a child that quits before "end" yields a short list.
    for (std::string line = first.read_line(); !line.empty() && line != "end"; line = first.read_line())
        lines.push_back(line);
    return lines;
}

// SendMessageW returns only once the window has answered, so bytes need not outlive this call.
// cbData leaves out the hidden terminator of std::string; callers that want a zero byte in the
// message add it themselves.
LRESULT send_copy_data(HWND window, ULONG_PTR tag, const std::string& bytes)
{
    COPYDATASTRUCT data {};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = const_cast<char*>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

std::wstring wide(const std::string& text)
{
    const auto converted = utf16_from_utf8(text);
    return { converted.begin(), converted.end() };
}

} // namespace

TEST(Win32SingleInstance, SecondStartHandsOverAndTheFirstGetsItSplit)
{
    ChildProcess first(PROGRAM, {});
    ASSERT_EQ(first.read_line(), "first");

    ChildProcess second(PROGRAM, { L"tolvane://open/42", L"a|b" });
    EXPECT_EQ(second.finish(), 0u);
    EXPECT_EQ(second.read_line(), ""); // no output, no window of its own

    // The hand-off is one text joined with '|', so an argument that contains the separator arrives
    // as two: "a|b" comes back as "arg:a" and "arg:b".
    const std::vector<std::string> expected = {
        "dir:" + current_directory(),
        "arg:" + utf8(program_folder() + PROGRAM),
        "arg:tolvane://open/42",
        "arg:a",
        "arg:b",
    };
    EXPECT_EQ(read_hand_off(first), expected);
    EXPECT_EQ(first.finish(), 0u);

    // The mutex went with the first instance: the next start is first again.
    ChildProcess again(PROGRAM, {});
    EXPECT_EQ(again.read_line(), "first");
    EXPECT_EQ(again.finish(), 0u);
}

TEST(Win32SingleInstance, ForeignAndMalformedMessagesAreAnsweredAndIgnored)
{
    ChildProcess first(PROGRAM, {});
    ASSERT_EQ(first.read_line(), "first");
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    const InstanceMarkers markers = instance_markers(config->identifier);
    const HWND window = FindWindowW(wide(markers.window_class).c_str(), wide(markers.window_title).c_str());
    ASSERT_NE(window, nullptr);

    using namespace std::string_literals;
    // The suffix s keeps embedded zeros and counts them: "D|P|x\0"s is 6 bytes with its zero,
    // "D|P|no-zero"s is 11 bytes without one. The huge entry has MAX_HAND_OFF_BYTES + 1 bytes.
    const struct {
        const char* name;
        ULONG_PTR tag;
        std::string bytes;
    } ignored[] = {
        { "another tag", 7, "D|P|x\0"s },
        { "no zero byte within the data", HAND_OFF_TAG, "D|P|no-zero"s },
        { "no separator", HAND_OFF_TAG, "nothing-to-split\0"s },
        { "empty", HAND_OFF_TAG, ""s },
        { "huge", HAND_OFF_TAG, std::string(MAX_HAND_OFF_BYTES, '|') + "\0"s },
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        // An ignored message gets the same 1 as a delivered one, so the answer cannot tell them
        // apart; the hand-off read after the loop does.
        EXPECT_EQ(send_copy_data(window, c.tag, c.bytes), 1);
    }
    // Only this one is delivered: nothing of the ones above came before it.
    EXPECT_EQ(send_copy_data(window, HAND_OFF_TAG, "D|P|last\0"s), 1);
    EXPECT_EQ(read_hand_off(first), (std::vector<std::string> { "dir:D", "arg:P", "arg:last" }));
    EXPECT_EQ(first.finish(), 0u);
}

TEST(Win32SingleInstance, HungFirstInstanceDoesNotHangTheSecondStart)
{
    ChildProcess first(PROGRAM, { L"--hang-on-hand-off" });
    ASSERT_EQ(first.read_line(), "first");
    ChildProcess second(PROGRAM, { L"tolvane://open/1" });
    EXPECT_EQ(second.finish(), 1u);
    EXPECT_EQ(second.read_line(),
        "tolvane: the running instance did not answer within 10 s; it may be hung. Close it and start tolvane again.");
    // This child was told to hang and would not end by itself, so it is killed before finish(),
    // and its exit code is not compared.
    first.terminate();
    first.finish();
}

namespace {

// Filled by the window procedure and read after the message loop. Both run on the test's thread,
// so no lock is needed.
std::string received_hand_off;

LRESULT CALLBACK elevated_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // lpData is valid only while the message is being handled, so the bytes are copied, with
        // any zero byte at their end.
        if (data->dwData == HAND_OFF_TAG)
            received_hand_off.assign(static_cast<const char*>(data->lpData), data->cbData);
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// A first instance running elevated: its mutex cannot be opened with the
// second start's rights. The second start hands over to its window and ends
// instead of running as a second full instance.
TEST(Win32SingleInstance, AFirstInstanceWhoseMutexIsDeniedIsStillRunning)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    const InstanceMarkers markers = instance_markers(config->identifier);
    // An empty access list: nobody may open the mutex, as a normal process
    // may not open an elevated one's.
    SECURITY_DESCRIPTOR descriptor {};
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    // An ACL must be DWORD-aligned and its size a multiple of 4: the 8-byte header plus 16 gives
    // 24. The descriptor only points at this buffer, so both must live until CreateMutexW has used
    // them.
    alignas(DWORD) BYTE acl_bytes[sizeof(ACL) + 16] = {};
    auto* acl = reinterpret_cast<ACL*>(acl_bytes);
    ASSERT_TRUE(InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION));
    // A list that is present but has no entries denies everyone; a null pointer in place of acl
    // would allow everyone.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES attributes { sizeof attributes, &descriptor, FALSE };
    // The creator gets its handle whatever the list says; the list applies to later opens. The
    // handle is held to the end of the test because the name disappears with the last one.
    win32::UniqueKernelHandle mutex(CreateMutexW(&attributes, TRUE, wide(markers.mutex_name).c_str()));
    ASSERT_TRUE(mutex);
    // For an existing name CreateMutexW asks for full access, which the empty list must refuse.
    // Any other result means the situation under test cannot be set up.
    win32::UniqueKernelHandle again(CreateMutexW(nullptr, TRUE, wide(markers.mutex_name).c_str()));
    if (again || GetLastError() != ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "this Wine does not enforce access lists on named objects";

    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = elevated_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // lpszClassName points into this string, and the name is needed again to create the window and
    // to unregister the class, so a temporary from wide() would not do.
    const std::wstring class_name = wide(markers.window_class);
    window_class.lpszClassName = class_name.c_str();
    ASSERT_NE(RegisterClassExW(&window_class), 0);
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), wide(markers.window_title).c_str(),
        WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    ChildProcess second(PROGRAM, { L"tolvane://open/7" });
    win32::UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, second.process_id()));
    ASSERT_TRUE(process);
    // This thread is the running instance's: it takes the message while
    // waiting. A second start that ran on as a first instance would not end.
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    // Each wait ends when the process does, when a message arrives or after 500 ms, so the
    // deadline is checked even if nothing happens.
    for (;;) {
        const HANDLE waited = process.get();
        const DWORD woke = MsgWaitForMultipleObjects(1, &waited, FALSE, 500, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || GetTickCount64() > deadline)
            break;
        // A message sent by another process is passed to the window procedure inside PeekMessageW
        // and not returned by it, so WM_COPYDATA is answered even if the loop body never runs.
        MSG message {};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
        second.terminate();
    EXPECT_EQ(second.read_line(), ""); // never "first"
    EXPECT_EQ(second.finish(), 0u);
    EXPECT_NE(received_hand_off.find("|tolvane://open/7"), std::string::npos) << received_hand_off;
    // The window goes first: a class cannot be unregistered while one of its windows exists.
    DestroyWindow(window);
    UnregisterClassW(class_name.c_str(), window_class.hInstance);
}

TEST(Win32UrlScheme, RegistryHoldsTheFourValues)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    // The registration names the running executable, here the test program itself, so the expected
    // paths are built from GetModuleFileNameW.
    const auto registered = register_url_scheme_win32(*config, "tolvane");
    ASSERT_TRUE(registered.has_value()) << registered.error().message;

    std::wstring executable(MAX_PATH * 4, L'\0');
    executable.resize(GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    const struct {
        const wchar_t* key;
        // Null stands for the key's default value.
        const wchar_t* name;
        std::wstring data;
    } values[] = {
        { L"Software\\Classes\\tolvane", nullptr, L"URL:com.tolvane.desktop protocol" },
        { L"Software\\Classes\\tolvane", L"URL Protocol", L"" },
        { L"Software\\Classes\\tolvane\\DefaultIcon", nullptr, executable + L",0" },
        { L"Software\\Classes\\tolvane\\shell\\open\\command", nullptr, L"\"" + executable + L"\" \"%1\"" },
    };
    for (const auto& value : values) {
        SCOPED_TRACE(utf8(std::wstring(value.key) + L" " + (value.name ? value.name : L"(default)")));
        DWORD type = 0;
        DWORD size = 0;
        // Without a buffer the call reports only type and size. RRF_RT_ANY lets a wrong type
        // through, so that the check below can report it.
        ASSERT_EQ(
            RegGetValueW(HKEY_CURRENT_USER, value.key, value.name, RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        std::wstring data(size / sizeof(wchar_t), L'\0');
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, value.key, value.name, RRF_RT_REG_SZ, nullptr, data.data(), &size),
            ERROR_SUCCESS);
        // Sizes are in bytes and count the terminating zero: "ab" is 6 bytes, so three units, of
        // which the last is dropped below.
        data.resize(size / sizeof(wchar_t));
        if (!data.empty() && data.back() == L'\0')
            data.pop_back();
        EXPECT_EQ(utf8(data), utf8(value.data));
    }
}
