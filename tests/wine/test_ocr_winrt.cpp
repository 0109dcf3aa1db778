// The Windows OCR engine's own pieces, run where Windows runs them: the text
// of a failed runtime call, waiting for an asynchronous operation (with
// operations of our own that finish on other threads), and loading an image
// into an OS bitmap. Wine 8 has no in-memory stream class, so there the image
// test checks the labelled failure; on Windows it checks the bitmap.

#include "image/data_url.hpp"
#include "ocr/winrt/ocr_winrt_bitmap.hpp"
#include "platform/win32/winrt_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace tolvane;
using namespace tolvane::winrt;
namespace abi = tolvane::winrt::abi; // not the C++ runtime's global ::abi

// Windows Runtime codes mingw-w64's winerror.h does not name.
constexpr HRESULT ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000E);
// A runtime operation answers with this when its completion handler may not be set. FakeOperation
// returns it for RefusesHandler.
constexpr HRESULT ILLEGAL_DELEGATE_ASSIGNMENT = static_cast<HRESULT>(0x80000018);

TEST(OsErrorText, DescriptionTrimmedThenTheCodeInHex)
{
    // Only trailing white space is trimmed. If nothing is left, the code stands alone without
    // parentheses. The code has eight upper-case digits, so 0xabc becomes 0x00000ABC. A lone
    // surrogate such as 0xD800 becomes U+FFFD, the bytes EF BF BD.
    const struct {
        std::u16string description;
        HRESULT code;
        const char* text;
    } cases[] = {
        { u"Class not registered\r\n", static_cast<HRESULT>(0x80040154), "Class not registered (0x80040154)" },
        { u"tabs and more \t\v\f\r\n \n", E_FAIL, "tabs and more (0x80004005)" },
        { u"  leading blanks stay", E_FAIL, "  leading blanks stay (0x80004005)" },
        { u"", E_INVALIDARG, "0x80070057" },
        { u" \t\r\n", E_INVALIDARG, "0x80070057" },
        { u"The operation completed successfully.\r\n", S_OK, "The operation completed successfully. (0x00000000)" },
        { u"言語 \xD800!", static_cast<HRESULT>(0x8000000B), "言語 \xEF\xBF\xBD! (0x8000000B)" },
        { u"low", static_cast<HRESULT>(0x00000abc), "low (0x00000ABC)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_os_error_text(c.description, c.code), c.text);
    }
}

TEST(OsErrorText, SystemMessageOrTheCodeAlone)
{
    // A code with the customer bit set has no system message anywhere.
    EXPECT_EQ(os_error_text(static_cast<HRESULT>(0xA0001234)), "0xA0001234");

    // The system's wording can differ between systems, so the test checks only the code at the end
    // and that the message before it was trimmed.
    const std::string text = os_error_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    const std::string suffix = " (0x80070002)";
    // This must be fatal: with no message before the suffix, the index computed for the character
    // ahead of it would wrap below zero.
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    const char before = text[text.size() - suffix.size() - 1];
    EXPECT_TRUE(before != ' ' && before != '\n' && before != '\r') << text;
}

// Error information as a failing runtime call leaves it on the thread.
struct FakeErrorInfo : abi::IRestrictedErrorInfo {
    // The failure this information belongs to. os_error_text uses the descriptions only if it
    // equals the code it was asked about.
    HRESULT code;
    // Both texts are borrowed literals, and null means that the text is absent.
    const wchar_t* description;
    const wchar_t* restricted;

    FakeErrorInfo(HRESULT error, const wchar_t* plain, const wchar_t* restricted_text)
        : code(error)
        , description(plain)
        , restricted(restricted_text)
    {
        // Calls go through this table pointer as in the binary interface, not through C++ virtual
        // functions, so it must be set before the object is passed on.
        table = &TABLE;
    }

    static HRESULT STDMETHODCALLTYPE query_interface(abi::IRestrictedErrorInfo*, REFIID, void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the test owns the object. No Release can destroy it, however
    // often it is called.
    static ULONG STDMETHODCALLTYPE add_ref(abi::IRestrictedErrorInfo*) { return 2; }
    static ULONG STDMETHODCALLTYPE release(abi::IRestrictedErrorInfo*) { return 1; }
    // Each text is handed out as a newly allocated BSTR, since by COM convention the caller frees
    // it. An absent text is passed as null.
    static HRESULT STDMETHODCALLTYPE get_error_details(
        abi::IRestrictedErrorInfo* self, BSTR* description, HRESULT* error, BSTR* restricted, BSTR* capability)
    {
        auto* info = static_cast<FakeErrorInfo*>(self);
        *description = info->description ? SysAllocString(info->description) : nullptr;
        *error = info->code;
        *restricted = info->restricted ? SysAllocString(info->restricted) : nullptr;
        *capability = nullptr;
        return S_OK;
    }
    // The entries must stand in the interface's order. The last one is null, so this fake serves
    // only callers that do not use it.
    static constexpr abi::IRestrictedErrorInfoTable TABLE { { &query_interface, &add_ref, &release },
        &get_error_details, nullptr };
};

// The restricted text wins, an empty or null one gives way to the plain text, and with neither the
// code stands alone. Information recorded for E_FAIL is ignored when the call failed with
// 0xA0001234, even though it has both texts.
TEST(OsErrorText, RestrictedDescriptionFirstThenThePlainOne)
{
    const HRESULT code = static_cast<HRESULT>(0xA0001234); // no system message
    const struct {
        FakeErrorInfo info;
        const char* text;
    } cases[] = {
        { { code, L"plain", L"restricted\r\n" }, "restricted (0xA0001234)" },
        { { code, L"plain\r\n", L"" }, "plain (0xA0001234)" },
        { { code, L"plain", nullptr }, "plain (0xA0001234)" },
        { { code, nullptr, nullptr }, "0xA0001234" },
        // Left behind by another failure: not this call's description.
        { { E_FAIL, L"plain", L"restricted" }, "0xA0001234" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The table is const and the function takes a changeable pointer, so a copy is passed. Its
        // function table is static and stays valid.
        auto info = c.info;
        EXPECT_EQ(os_error_text(code, &info), c.text);
    }
}

// An asynchronous operation of our own, finishing as each test needs.
class FakeOperation {
public:
    enum class Outcome { AlreadyDone, DoneLaterOnAnotherThread, FailsLater, RefusesHandler };

    // Both faces get a pointer back to this object, because the static callbacks receive nothing
    // but an interface pointer. Only AlreadyDone starts as Completed.
    explicit FakeOperation(Outcome outcome)
        : m_outcome(outcome)
    {
        m_operation.table = &OPERATION_TABLE;
        m_operation.owner = this;
        m_info.table = &INFO_TABLE;
        m_info.owner = this;
        m_status = outcome == Outcome::AlreadyDone ? abi::AsyncStatus::Completed : abi::AsyncStatus::Started;
    }
    // A copy's faces would still point at the original, so copying is ruled out.
    FakeOperation(const FakeOperation&) = delete;
    FakeOperation& operator=(const FakeOperation&) = delete;
    ~FakeOperation()
    {
        // The finisher may still be releasing the handler after the waiter has its result, and
        // destroying a joinable std::thread ends the process. Outcomes that start no thread have
        // nothing to join.
        if (m_finisher.joinable())
            m_finisher.join();
    }

    // Adds no reference: the pointer is valid only as long as this object.
    abi::IAsyncOperation<UINT32>* get() { return &m_operation; }
    int handlers_registered() const { return m_registered; }
    bool handler_was_agile() const { return m_handler_agile; }

private:
    // The operation and its status are separate interfaces with separate tables, so each gets a
    // face of its own. Casting the interface pointer down to its face finds the owner.
    struct OperationFace : abi::IAsyncOperation<UINT32> {
        FakeOperation* owner;
    };
    struct InfoFace : abi::IAsyncInfo {
        FakeOperation* owner;
    };
    static FakeOperation* owner_of(abi::IAsyncOperation<UINT32>* face)
    {
        return static_cast<OperationFace*>(face)->owner;
    }

    // Hands out the status face and refuses all other interfaces. Nothing is counted, in line with
    // the fixed results of add_ref and release.
    static HRESULT STDMETHODCALLTYPE query_interface(abi::IAsyncOperation<UINT32>* self, REFIID iid, void** out)
    {
        if (IsEqualGUID(iid, abi::IAsyncInfo::INTERFACE_ID)) {
            *out = &owner_of(self)->m_info;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE add_ref(abi::IAsyncOperation<UINT32>*) { return 2; }
    static ULONG STDMETHODCALLTYPE release(abi::IAsyncOperation<UINT32>*) { return 1; }
    // Plays the operation's side of the wait: it refuses the handler, or records it and finishes
    // from a new thread. A refusal comes before the count, so handlers_registered counts accepted
    // handlers only.
    static HRESULT STDMETHODCALLTYPE put_completed(
        abi::IAsyncOperation<UINT32>* self, abi::IAsyncOperationCompletedHandler<UINT32>* handler)
    {
        FakeOperation* fake = owner_of(self);
        if (fake->m_outcome == Outcome::RefusesHandler)
            return ILLEGAL_DELEGATE_ASSIGNMENT;
        ++fake->m_registered;
        // An agile handler may be called from any thread without marshalling, which matters
        // because the finisher calls it from another thread. The reference gained by asking is
        // given back.
        IUnknown* agile = nullptr;
        fake->m_handler_agile
            = SUCCEEDED(handler->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(&agile)));
        if (agile)
            agile->Release();
        // The thread uses the handler after this function has returned, when the caller may have
        // dropped its own reference. The Release after Invoke balances this.
        handler->AddRef();
        fake->m_finisher = std::thread([fake, handler, self] {
            // The status must be stored before Invoke: the handler may wake the waiter, which can
            // ask for the results at once.
            fake->m_status
                = fake->m_outcome == Outcome::FailsLater ? abi::AsyncStatus::Error : abi::AsyncStatus::Completed;
            handler->table->Invoke(handler, self, fake->m_status);
            handler->Release();
        });
        return S_OK;
    }
    // Gives 7 only once the status is Completed. A waiter that asks too early gets
    // ILLEGAL_METHOD_CALL, so a wait that does not block shows up as a failure.
    static HRESULT STDMETHODCALLTYPE get_results(abi::IAsyncOperation<UINT32>* self, UINT32* results)
    {
        FakeOperation* fake = owner_of(self);
        if (fake->m_status == abi::AsyncStatus::Error)
            return E_ABORT;
        if (fake->m_status != abi::AsyncStatus::Completed)
            return ILLEGAL_METHOD_CALL;
        *results = 7;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE info_query_interface(abi::IAsyncInfo*, REFIID, void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE info_add_ref(abi::IAsyncInfo*) { return 2; }
    static ULONG STDMETHODCALLTYPE info_release(abi::IAsyncInfo*) { return 1; }
    static HRESULT STDMETHODCALLTYPE get_status(abi::IAsyncInfo* self, abi::AsyncStatus* status)
    {
        *status = static_cast<InfoFace*>(self)->owner->m_status;
        return S_OK;
    }

    // The slots follow the interface's order. Those left empty or null here and in INFO_TABLE have
    // no function behind them, so a wait that starts using another method needs it added first.
    static constexpr abi::IAsyncOperationTable<UINT32> OPERATION_TABLE {
        { &query_interface, &add_ref, &release },
        {},
        &put_completed,
        nullptr,
        &get_results,
    };
    static constexpr abi::IAsyncInfoTable INFO_TABLE {
        { &info_query_interface, &info_add_ref, &info_release },
        {},
        nullptr,
        &get_status,
        nullptr,
        nullptr,
        nullptr,
    };

    OperationFace m_operation {};
    InfoFace m_info {};
    Outcome m_outcome;
    // Atomic because the finisher thread writes it while the waiting thread may be reading it.
    std::atomic<abi::AsyncStatus> m_status;
    // Like the agile flag, this is written before the finisher starts and not touched by that
    // thread, so it needs no lock.
    int m_registered = 0;
    bool m_handler_agile = false;
    // Takes one accepted handler per object: assigning to a thread that is still joinable ends the
    // process.
    std::thread m_finisher;
};

// No handler may be registered here, so wait_for has to look at the status before it sets one.
TEST(WaitForOperation, TakesTheResultsOfAFinishedOperationWithoutAHandler)
{
    FakeOperation operation(FakeOperation::Outcome::AlreadyDone);
    auto results = wait_for(operation.get());
    ASSERT_TRUE(results) << results.error().message;
    EXPECT_EQ(*results, 7u);
    EXPECT_EQ(operation.handlers_registered(), 0);
}

TEST(WaitForOperation, BlocksUntilAnotherThreadFinishesIt)
{
    FakeOperation operation(FakeOperation::Outcome::DoneLaterOnAnotherThread);
    auto results = wait_for(operation.get());
    ASSERT_TRUE(results) << results.error().message;
    EXPECT_EQ(*results, 7u);
    EXPECT_EQ(operation.handlers_registered(), 1);
    EXPECT_TRUE(operation.handler_was_agile());
}

// E_ABORT comes from get_results alone, so wait_for has to ask for the results even after an Error
// status to report that code. The refused handler fails earlier, before any thread exists.
TEST(WaitForOperation, FailuresCarryTheOsText)
{
    const struct {
        FakeOperation::Outcome outcome;
        HRESULT code;
    } cases[] = {
        { FakeOperation::Outcome::FailsLater, E_ABORT },
        { FakeOperation::Outcome::RefusesHandler, ILLEGAL_DELEGATE_ASSIGNMENT },
    };
    for (const auto& c : cases) {
        FakeOperation operation(c.outcome);
        auto results = wait_for(operation.get());
        ASSERT_FALSE(results);
        EXPECT_EQ(results.error().message, os_error_text(c.code));
    }
}

// A function that returns a value cannot use ASSERT, so a bad data URL is recorded as a failure
// and yields no bytes.
std::vector<std::uint8_t> image_bytes(const std::string& data_url)
{
    auto bytes = decode_png_data_url(data_url);
    EXPECT_TRUE(bytes) << bytes.error().message;
    return bytes ? *bytes : std::vector<std::uint8_t> {};
}

// 3 x 2 pixels, opaque red.
const std::string SMALL_PNG
    = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZ"
      "kDkAm34L9XKwuTwAAAAASUVORK5CYII=";

// Tells whether the system can activate the class. Any failure counts as absent.
bool has_class(const wchar_t* class_id)
{
    auto factory = get_activation_factory(class_id, abi::IActivationFactory::INTERFACE_ID);
    if (!factory)
        return false;
    // The factory comes with a reference that must be given back. The cast is valid because every
    // COM interface begins with IUnknown.
    static_cast<IUnknown*>(*factory)->Release();
    return true;
}

TEST(LoadSoftwareBitmap, PngAtItsSizeOrTheMissingStreamClassNamed)
{
    for (auto shape : { OcrResultShape::Text, OcrResultShape::Detail }) {
        auto loaded = load_software_bitmap(image_bytes(SMALL_PNG), shape);
        if (!has_class(abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM)) {
            // Wine 8: no Windows.Storage.Streams classes at all.
            ASSERT_FALSE(loaded);
            // The label names the step that failed, and the code stands alone because no message
            // text was found for it.
            EXPECT_EQ(loaded.error().message, "stream: 0x80040154");
            continue;
        }
        ASSERT_TRUE(loaded) << loaded.error().message;
        INT32 width = 0;
        INT32 height = 0;
        ASSERT_EQ(loaded->bitmap->get_PixelWidth(&width), S_OK);
        ASSERT_EQ(loaded->bitmap->get_PixelHeight(&height), S_OK);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 2);
    }
}

TEST(LoadSoftwareBitmap, BytesThatAreNoImageFailAtTheDecoder)
{
    // Without the stream class, loading fails before it reaches the decoder, and the labels below
    // could not appear.
    if (!has_class(abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM))
        GTEST_SKIP() << "no in-memory stream class on this system";
    const struct {
        std::string data_url;
        OcrResultShape shape;
        std::string label; // step 10 or 11, whichever the OS fails
    } cases[] = {
        { "data:image/png;base64,", OcrResultShape::Text, "BitmapDecoder::CreateAsync" },
        { "data:image/png;base64,", OcrResultShape::Detail, "BitmapDecoder" },
        { "data:image/png;base64,bm90IGFuIGltYWdl", OcrResultShape::Text, "BitmapDecoder::CreateAsync" },
        { "data:image/png;base64,bm90IGFuIGltYWdl", OcrResultShape::Detail, "BitmapDecoder" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data_url);
        auto loaded = load_software_bitmap(image_bytes(c.data_url), c.shape);
        ASSERT_FALSE(loaded);
        const std::string& text = loaded.error().message;
        // The label is followed by ": " or by ".get: ", and either is accepted because systems may
        // fail at different points of the decoder step.
        EXPECT_TRUE(text.starts_with(c.label + ": ") || text.starts_with(c.label + ".get: ")) << text;
    }
}

} // namespace
