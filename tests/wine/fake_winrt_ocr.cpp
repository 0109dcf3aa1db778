// Scripted stand-ins for the Windows Runtime classes the OCR engine uses
// (Language, OcrEngine, InMemoryRandomAccessStream, DataWriter,
// BitmapDecoder), as a DLL that Wine's RoGetActivationFactory loads once its
// classes are registered in a test prefix. Wine 8 has none of the real ones;
// these let the engine's whole call path run: activation, asynchronous
// operations finishing on other threads, strings, and every labelled failure.
//
// The environment variable TOLVANE_FAKE_WINRT_FAIL names one step that fails
// with FAKE_FAILURE (a code without system message). Languages "ja" and
// "en-US" are supported. The decoder reads a PNG header from the stream's
// current position; the recogniser answers three fixed lines, the last one
// naming the bitmap's size. TOLVANE_FAKE_WINRT_GATHER=N holds every
// RecognizeAsync until N of them are running at once (or a minute passed),
// so that calls meant to run side by side really do.

#include "platform/win32/winrt_abi.hpp"

#include <objidl.h>
#include <winstring.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

namespace abi = tolvane::winrt::abi;

// The top bit is set in all three codes, so FAILED() holds for each of them.
constexpr HRESULT FAKE_FAILURE = static_cast<HRESULT>(0xA0DE0001);
constexpr HRESULT OUT_OF_BOUNDS = static_cast<HRESULT>(0x8000000B); // E_BOUNDS
constexpr HRESULT NOT_AN_IMAGE = static_cast<HRESULT>(0x88982F50); // no decoder for the content

// Asks the environment anew on each call, so a test can change the failing step while the DLL
// stays loaded. The match is exact: "Line.Words" does not trigger "Line.Words.Size". An unset
// variable gives length 0, and a name of 64 characters or more gives the size it would need, which
// the second test turns away; both mean that nothing fails.
bool fails(const char* step)
{
    char script[64] = {};
    const DWORD length = GetEnvironmentVariableA("TOLVANE_FAKE_WINRT_FAIL", script, sizeof script);
    return length > 0 && length < sizeof script && std::strcmp(script, step) == 0;
}

// ---- a COM object with several interface faces -------------------------------

// Stand-in objects alive now: a caller that keeps a reference too many
// keeps its objects alive for ever.
std::atomic<long> live_objects { 0 };

// Completions submitted to the thread pool and not yet over: one lets go of
// its operation and handler after the handler ran, a moment after the
// waiting call may have returned.
std::atomic<long> completions_in_flight { 0 };

class Fake {
public:
    Fake() { ++live_objects; }
    // Each Face inside an object points back at that object; a copy's faces would still name the
    // first one as their owner.
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;
    virtual ~Fake() { --live_objects; }
    virtual void* face(REFIID iid) = 0;
    // Runtime objects are agile unless they say otherwise.
    [[nodiscard]] virtual bool agile() const { return true; }

    ULONG add_ref() { return ++m_references; }
    // The result of the decrement itself decides, so of two threads releasing at once only one
    // sees 0 and deletes. The count is kept in a local because the object is gone after the
    // delete.
    ULONG release()
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at 1: whoever writes new holds the first reference. That is why a fresh object can be
    // handed to a caller without add_ref().
    std::atomic<ULONG> m_references { 1 };
};

// What a caller's interface pointer really points at: the interface part with its function table,
// followed by the way back to the object that owns the count.
template <typename Interface> struct Face : Interface {
    Fake* owner = nullptr;
};

// Precondition: self is the interface part of a Face made in this DLL. The cast is not checked, so
// a pointer to some other implementation of the interface must not come here.
template <typename Interface> Fake* owner_of(Interface* self)
{
    return static_cast<Face<Interface>*>(self)->owner;
}

template <typename Interface> HRESULT STDMETHODCALLTYPE query_interface(Interface* self, REFIID iid, void** out)
{
    void* found = owner_of(self)->face(iid);
    if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, __uuidof(IInspectable)))
        found = self;
    // IAgileObject has no methods of its own, so the asked face can stand for it. An owner whose
    // agile() is false ends in E_NOINTERFACE. Either way the out pointer is written before the
    // return, and a reference is added only on success.
    if (IsEqualGUID(iid, __uuidof(IAgileObject)))
        found = owner_of(self)->agile() ? self : nullptr;
    *out = found;
    if (!found)
        return E_NOINTERFACE;
    owner_of(self)->add_ref();
    return S_OK;
}
template <typename Interface> ULONG STDMETHODCALLTYPE add_ref(Interface* self)
{
    return owner_of(self)->add_ref();
}
template <typename Interface> ULONG STDMETHODCALLTYPE release(Interface* self)
{
    return owner_of(self)->release();
}
// One set of the three functions per interface type, because each must know the type of self to
// find its owner. Every function table below begins with this set.
template <typename Interface>
constexpr abi::UnknownSlots<Interface> UNKNOWN { &query_interface<Interface>, &add_ref<Interface>,
    &release<Interface> };

// Has to run in the constructor for each face that may be handed out; before it the owner is null
// and none of the shared functions can work.
template <typename Interface> void bind(Face<Interface>& face, Fake* owner, const decltype(Interface::table) table)
{
    face.table = table;
    face.owner = owner;
}

template <typename Interface> bool is(REFIID iid)
{
    return IsEqualGUID(iid, Interface::INTERFACE_ID);
}

// wchar_t and char16_t are both 16 bits wide on Windows, so the cast changes only the type. The
// length is passed along, and the units go over as they are, even a surrogate without its partner.
// The caller owns the string; if creating it fails the result is null, which reads as an empty
// string.
HSTRING make_string(const std::u16string& text)
{
    HSTRING made = nullptr;
    WindowsCreateString(reinterpret_cast<const wchar_t*>(text.data()), static_cast<UINT32>(text.size()), &made);
    return made;
}

// ---- asynchronous operations ------------------------------------------------

// Finished at once, or on a thread of its own as soon as a handler comes.
template <typename T> class Operation final : public Fake {
public:
    // Takes over the caller's reference to a pointer result and gives it back in the destructor.
    // With finish_later the status stays Started until put_completed() brings a handler; without
    // it the final status stands from the beginning.
    Operation(T results, HRESULT error, bool finish_later)
        : m_results(results)
        , m_error(error)
        , m_status(finish_later ? abi::AsyncStatus::Started : finished_status())
    {
        bind(m_operation, this, &OPERATION_TABLE);
        bind(m_info, this, &INFO_TABLE);
    }
    ~Operation() override
    {
        if constexpr (std::is_pointer_v<T>)
            if (m_results)
                m_results->Release();
    }

    abi::IAsyncOperation<T>* get() { return &m_operation; }
    void* face(REFIID iid) override
    {
        if (is<abi::IAsyncOperation<T>>(iid))
            return &m_operation;
        if (is<abi::IAsyncInfo>(iid))
            return &m_info;
        return nullptr;
    }

private:
    abi::AsyncStatus finished_status() const
    {
        return FAILED(m_error) ? abi::AsyncStatus::Error : abi::AsyncStatus::Completed;
    }
    static Operation* self_of(abi::IAsyncOperation<T>* face) { return static_cast<Operation*>(owner_of(face)); }

    // The pool callback receives a single pointer, so the two objects it needs travel in this heap
    // record, which complete() deletes.
    struct Completion {
        Operation* operation;
        abi::IAsyncOperationCompletedHandler<T>* handler;
    };
    static void CALLBACK complete(PTP_CALLBACK_INSTANCE, void* context)
    {
        auto* completion = static_cast<Completion*>(context);
        Operation* operation = completion->operation;
        // Must come before Invoke: the handler may fetch the results straight away, and
        // get_results() refuses while the status is still Started.
        operation->m_status = operation->finished_status();
        completion->handler->table->Invoke(completion->handler, &operation->m_operation, operation->m_status);
        // The waiting caller may have dropped its own references as soon as the handler ran. The
        // two taken in put_completed() keep both objects alive up to here; the operation may be
        // deleted by the second release.
        completion->handler->Release();
        operation->release();
        delete completion;
        // Comes last, so a count of zero means that the references above have been given back too.
        --completions_in_flight;
    }

    // Nothing but this call sets a Started operation going, so one that never gets a handler never
    // finishes. An operation that was finished from the beginning also calls its handler from the
    // pool, not from inside this function.
    static HRESULT STDMETHODCALLTYPE put_completed(
        abi::IAsyncOperation<T>* face, abi::IAsyncOperationCompletedHandler<T>* handler)
    {
        Operation* operation = self_of(face);
        // These two references belong to the callback. Without them the caller could free the
        // operation or the handler before the pool thread gets to them.
        operation->add_ref();
        handler->AddRef();
        // On the system's thread pool, as the runtime finishes its work.
        auto* completion = new Completion { operation, handler };
        // Counted before the submit, since the callback may run and count down before this thread
        // goes on; the other order could show a count below zero.
        ++completions_in_flight;
        if (!TrySubmitThreadpoolCallback(&complete, completion, nullptr)) {
            // Read first, before the clean-up can overwrite the thread's last error. After that
            // everything done for the callback is undone, as it will never run.
            const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
            --completions_in_flight;
            delete completion;
            handler->Release();
            operation->release();
            return error;
        }
        return S_OK;
    }
    // The status is looked at before the error, so an operation bound to fail still answers
    // E_ILLEGAL_METHOD_CALL until it has finished. A pointer result gets a reference of its own
    // for the caller while the operation keeps its own, so the results can be fetched more than
    // once.
    static HRESULT STDMETHODCALLTYPE get_results(abi::IAsyncOperation<T>* face, T* results)
    {
        Operation* operation = self_of(face);
        if (operation->m_status == abi::AsyncStatus::Started)
            return static_cast<HRESULT>(0x8000000E); // E_ILLEGAL_METHOD_CALL
        if (FAILED(operation->m_error))
            return operation->m_error;
        if constexpr (std::is_pointer_v<T>)
            if (operation->m_results)
                operation->m_results->AddRef();
        *results = operation->m_results;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_status(abi::IAsyncInfo* face, abi::AsyncStatus* status)
    {
        *status = static_cast<Operation*>(owner_of(face))->m_status;
        return S_OK;
    }

    static constexpr abi::IAsyncOperationTable<T> OPERATION_TABLE { UNKNOWN<abi::IAsyncOperation<T>>, {},
        &put_completed, nullptr, &get_results };
    static constexpr abi::IAsyncInfoTable INFO_TABLE { UNKNOWN<abi::IAsyncInfo>, {}, nullptr, &get_status, nullptr,
        nullptr, nullptr };

    Face<abi::IAsyncOperation<T>> m_operation;
    Face<abi::IAsyncInfo> m_info;
    T m_results;
    // Has to stay declared before m_status: members are initialised in this order, and the
    // constructor works out m_status from m_error through finished_status().
    HRESULT m_error;
    // Atomic because a pool thread writes it while callers may be asking for status or results.
    std::atomic<abi::AsyncStatus> m_status;
};

// Starting fails with the fake code when the script names `start`; the
// operation itself fails when it names `get`.
template <typename T> HRESULT start(abi::IAsyncOperation<T>** out, T results, const char* start, const char* get)
{
    // This function takes over the reference to results on every path, so a refused start must
    // release it; otherwise the object would stay counted in live_objects.
    if (fails(start)) {
        if constexpr (std::is_pointer_v<T>)
            if (results)
                results->Release();
        return FAKE_FAILURE;
    }
    // Some finish before anyone waits, the rest on their own thread.
    auto* operation = new Operation<T>(results, fails(get) ? FAKE_FAILURE : S_OK, !std::is_same_v<T, UINT32>);
    *out = operation->get();
    // A step named by `get` still starts well: S_OK comes back here and the failure shows only in
    // get_results(). The script was read above, so changing the variable now no longer affects
    // this operation. With T = UINT32, as for StoreAsync, the status is final already; other types
    // wait for a handler.
    return S_OK;
}

// ---- vectors ------------------------------------------------------------------

template <typename T> class VectorView final : public Fake {
public:
    // Takes over one reference per item, which the destructor returns. Only the pointer to
    // failing_step is kept, so the text must outlive the view; the callers pass string literals.
    VectorView(std::vector<T> items, const char* failing_step)
        : m_items(std::move(items))
        , m_failing_step(failing_step)
    {
        bind(m_view, this, &TABLE);
    }
    ~VectorView() override
    {
        for (T item : m_items)
            item->Release();
    }
    abi::IVectorView<T>* get() { return &m_view; }
    void* face(REFIID iid) override { return is<abi::IVectorView<T>>(iid) ? &m_view : nullptr; }

private:
    static VectorView* self_of(abi::IVectorView<T>* face) { return static_cast<VectorView*>(owner_of(face)); }
    static HRESULT STDMETHODCALLTYPE get_at(abi::IVectorView<T>* face, UINT32 index, T* item)
    {
        VectorView* view = self_of(face);
        // With three items the indexes 0 to 2 are valid and 3 is out of bounds. On this path the
        // caller's item is left unwritten.
        if (index >= view->m_items.size())
            return OUT_OF_BOUNDS;
        view->m_items[index]->AddRef();
        *item = view->m_items[index];
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_size(abi::IVectorView<T>* face, UINT32* size)
    {
        // Fails apart from the call that made the view: with "Lines.Size" the caller already holds
        // a live view and still has to release it after the error.
        if (fails(self_of(face)->m_failing_step))
            return FAKE_FAILURE;
        *size = static_cast<UINT32>(self_of(face)->m_items.size());
        return S_OK;
    }
    static constexpr abi::IVectorViewTable<T> TABLE { UNKNOWN<abi::IVectorView<T>>, {}, &get_at, &get_size, nullptr,
        nullptr };

    Face<abi::IVectorView<T>> m_view;
    std::vector<T> m_items;
    const char* m_failing_step;
};

// ---- Windows.Media.Ocr results ----------------------------------------------

class Word final : public Fake {
public:
    Word(std::u16string text, abi::Rect box)
        : m_text(std::move(text))
        , m_box(box)
    {
        bind(m_word, this, &TABLE);
    }
    abi::IOcrWord* get() { return &m_word; }
    void* face(REFIID iid) override { return is<abi::IOcrWord>(iid) ? &m_word : nullptr; }

private:
    static Word* self_of(abi::IOcrWord* face) { return static_cast<Word*>(owner_of(face)); }
    static HRESULT STDMETHODCALLTYPE get_bounding_rect(abi::IOcrWord* face, abi::Rect* box)
    {
        // The step name is the same for all words, so while the script names it no word gives its
        // box.
        if (fails("Word.BoundingRect"))
            return FAKE_FAILURE;
        *box = self_of(face)->m_box;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_text(abi::IOcrWord* face, HSTRING* text)
    {
        if (fails("Word.Text"))
            return FAKE_FAILURE;
        *text = make_string(self_of(face)->m_text);
        return S_OK;
    }
    static constexpr abi::IOcrWordTable TABLE { UNKNOWN<abi::IOcrWord>, {}, &get_bounding_rect, &get_text };

    Face<abi::IOcrWord> m_word;
    std::u16string m_text;
    abi::Rect m_box;
};

class Line final : public Fake {
public:
    // Takes over the first reference of each word in the list; the destructor gives them back. The
    // text is kept apart from the words and is not checked against them.
    Line(std::u16string text, std::vector<Word*> words)
        : m_text(std::move(text))
        , m_words(std::move(words))
    {
        bind(m_line, this, &TABLE);
    }
    ~Line() override
    {
        for (Word* word : m_words)
            word->release();
    }
    abi::IOcrLine* get() { return &m_line; }
    void* face(REFIID iid) override { return is<abi::IOcrLine>(iid) ? &m_line : nullptr; }

private:
    static Line* self_of(abi::IOcrLine* face) { return static_cast<Line*>(owner_of(face)); }
    static HRESULT STDMETHODCALLTYPE get_words(abi::IOcrLine* face, abi::IVectorView<abi::IOcrWord*>** words)
    {
        if (fails("Line.Words"))
            return FAKE_FAILURE;
        std::vector<abi::IOcrWord*> items;
        // Each call builds a new view with its own references to the words, so the view stays
        // usable after the line is released.
        for (Word* word : self_of(face)->m_words) {
            word->add_ref();
            items.push_back(word->get());
        }
        *words = (new VectorView<abi::IOcrWord*>(std::move(items), "Line.Words.Size"))->get();
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_text(abi::IOcrLine* face, HSTRING* text)
    {
        if (fails("Line.Text"))
            return FAKE_FAILURE;
        *text = make_string(self_of(face)->m_text);
        return S_OK;
    }
    static constexpr abi::IOcrLineTable TABLE { UNKNOWN<abi::IOcrLine>, {}, &get_words, &get_text };

    Face<abi::IOcrLine> m_line;
    std::u16string m_text;
    std::vector<Word*> m_words;
};

class OcrResult final : public Fake {
public:
    // Takes over the first reference of each line, as a line does with its words. Releasing the
    // last reference to the result thus frees the whole tree, apart from what a caller still
    // holds.
    explicit OcrResult(std::vector<Line*> lines)
        : m_lines(std::move(lines))
    {
        bind(m_result, this, &TABLE);
    }
    ~OcrResult() override
    {
        for (Line* line : m_lines)
            line->release();
    }
    abi::IOcrResult* get() { return &m_result; }
    void* face(REFIID iid) override { return is<abi::IOcrResult>(iid) ? &m_result : nullptr; }

private:
    static HRESULT STDMETHODCALLTYPE get_lines(abi::IOcrResult* face, abi::IVectorView<abi::IOcrLine*>** lines)
    {
        if (fails("Lines"))
            return FAKE_FAILURE;
        std::vector<abi::IOcrLine*> items;
        // A line keeps its own words alive, so a caller may release the result and go on with a
        // line it took from the view.
        for (Line* line : static_cast<OcrResult*>(owner_of(face))->m_lines) {
            line->add_ref();
            items.push_back(line->get());
        }
        *lines = (new VectorView<abi::IOcrLine*>(std::move(items), "Lines.Size"))->get();
        return S_OK;
    }
    static constexpr abi::IOcrResultTable TABLE { UNKNOWN<abi::IOcrResult>, {}, &get_lines, nullptr, nullptr };

    Face<abi::IOcrResult> m_result;
    std::vector<Line*> m_lines;
};

// ---- Windows.Graphics.Imaging ----------------------------------------------

class SoftwareBitmap final : public Fake {
public:
    // Carries a size and no pixels: the recogniser reads width() and height() straight from the
    // object, and the interface offers only the same two values.
    SoftwareBitmap(INT32 width, INT32 height)
        : m_width(width)
        , m_height(height)
    {
        bind(m_bitmap, this, &TABLE);
    }
    abi::ISoftwareBitmap* get() { return &m_bitmap; }
    void* face(REFIID iid) override { return is<abi::ISoftwareBitmap>(iid) ? &m_bitmap : nullptr; }
    INT32 width() const { return m_width; }
    INT32 height() const { return m_height; }

private:
    static SoftwareBitmap* self_of(abi::ISoftwareBitmap* face) { return static_cast<SoftwareBitmap*>(owner_of(face)); }
    static HRESULT STDMETHODCALLTYPE get_pixel_width(abi::ISoftwareBitmap* face, INT32* width)
    {
        *width = self_of(face)->m_width;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_pixel_height(abi::ISoftwareBitmap* face, INT32* height)
    {
        *height = self_of(face)->m_height;
        return S_OK;
    }
    static constexpr abi::ISoftwareBitmapTable TABLE { UNKNOWN<abi::ISoftwareBitmap>, {}, nullptr, nullptr,
        &get_pixel_width, &get_pixel_height, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr };

    Face<abi::ISoftwareBitmap> m_bitmap;
    INT32 m_width;
    INT32 m_height;
};

// The decoder face has no working method beyond the shared ones. Its use is to be queried for the
// frame interface, whose face belongs to the same object and hands out the bitmap.
class BitmapDecoder final : public Fake {
public:
    BitmapDecoder(INT32 width, INT32 height)
        : m_width(width)
        , m_height(height)
    {
        bind(m_decoder, this, &DECODER_TABLE);
        bind(m_frame, this, &FRAME_TABLE);
    }
    abi::IBitmapDecoder* get() { return &m_decoder; }
    void* face(REFIID iid) override
    {
        if (is<abi::IBitmapDecoder>(iid))
            return &m_decoder;
        if (is<abi::IBitmapFrameWithSoftwareBitmap>(iid))
            return &m_frame;
        return nullptr;
    }

private:
    static HRESULT STDMETHODCALLTYPE get_software_bitmap(
        abi::IBitmapFrameWithSoftwareBitmap* face, abi::IAsyncOperation<abi::ISoftwareBitmap*>** operation)
    {
        auto* decoder = static_cast<BitmapDecoder*>(owner_of(face));
        // A new bitmap for each call. Its first reference passes to start(), which also disposes
        // of it when the script refuses the step.
        auto* bitmap = new SoftwareBitmap(decoder->m_width, decoder->m_height);
        return start<abi::ISoftwareBitmap*>(operation, bitmap->get(), "GetBitmap", "GetBitmap.get");
    }
    static constexpr abi::IBitmapDecoderTable DECODER_TABLE { UNKNOWN<abi::IBitmapDecoder>, {}, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    static constexpr abi::IBitmapFrameWithSoftwareBitmapTable FRAME_TABLE {
        UNKNOWN<abi::IBitmapFrameWithSoftwareBitmap>, {}, &get_software_bitmap, nullptr, nullptr
    };

    Face<abi::IBitmapDecoder> m_decoder;
    Face<abi::IBitmapFrameWithSoftwareBitmap> m_frame;
    INT32 m_width;
    INT32 m_height;
};

// ---- Windows.Storage.Streams ------------------------------------------------

class Stream final : public Fake {
public:
    // Both faces lead to the same bytes and the same position: a writer is made from the output
    // face, seeking goes through the other, and the decoder then reads what the writer stored.
    Stream()
    {
        bind(m_random_access, this, &RANDOM_ACCESS_TABLE);
        bind(m_output, this, &OUTPUT_TABLE);
    }
    abi::IRandomAccessStream* get() { return &m_random_access; }
    void* face(REFIID iid) override
    {
        if (is<abi::IRandomAccessStream>(iid))
            return &m_random_access;
        if (is<abi::IOutputStream>(iid))
            return &m_output;
        return nullptr;
    }
    // Adds at the end wherever the position stood, then leaves the position behind the new bytes.
    // After 100 bytes are stored in an empty stream it is 100 and rest() is empty, so a caller has
    // to seek back to 0 before it decodes.
    void append(const std::vector<BYTE>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        m_position = m_bytes.size();
    }
    // A copy of the bytes from the position on. The iterator stays in range because append() and
    // seek() never let the position pass the size.
    std::vector<BYTE> rest() const
    {
        return { m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), m_bytes.end() };
    }

private:
    static HRESULT STDMETHODCALLTYPE seek(abi::IRandomAccessStream* face, UINT64 position)
    {
        if (fails("Seek"))
            return FAKE_FAILURE;
        auto* stream = static_cast<Stream*>(owner_of(face));
        // A position equal to the size is allowed and leaves nothing to read; one more is refused
        // and the old position stays.
        if (position > stream->m_bytes.size())
            return OUT_OF_BOUNDS;
        stream->m_position = static_cast<std::size_t>(position);
        return S_OK;
    }
    static constexpr abi::IRandomAccessStreamTable RANDOM_ACCESS_TABLE { UNKNOWN<abi::IRandomAccessStream>, {}, nullptr,
        nullptr, nullptr, nullptr, nullptr, &seek, nullptr, nullptr, nullptr };
    static constexpr abi::IOutputStreamTable OUTPUT_TABLE { UNKNOWN<abi::IOutputStream>, {}, nullptr, nullptr };

    Face<abi::IRandomAccessStream> m_random_access;
    Face<abi::IOutputStream> m_output;
    std::vector<BYTE> m_bytes;
    std::size_t m_position = 0;
};

class DataWriter final : public Fake {
public:
    // The writer takes its own reference, so the stream outlives a caller that lets go of it. The
    // destructor returns it unless detach_stream() has passed it on.
    explicit DataWriter(Stream* stream)
        : m_stream(stream)
    {
        m_stream->add_ref();
        bind(m_writer, this, &TABLE);
    }
    ~DataWriter() override
    {
        if (m_stream)
            m_stream->release();
    }
    abi::IDataWriter* get() { return &m_writer; }
    void* face(REFIID iid) override { return is<abi::IDataWriter>(iid) ? &m_writer : nullptr; }

private:
    static DataWriter* self_of(abi::IDataWriter* face) { return static_cast<DataWriter*>(owner_of(face)); }
    static HRESULT STDMETHODCALLTYPE write_bytes(abi::IDataWriter* face, UINT32 length, BYTE* bytes)
    {
        if (fails("WriteBytes"))
            return FAKE_FAILURE;
        // The bytes are only collected here; the stream sees none of them until store_async().
        self_of(face)->m_pending.insert(self_of(face)->m_pending.end(), bytes, bytes + length);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE store_async(abi::IDataWriter* face, abi::IAsyncOperation<UINT32>** operation)
    {
        DataWriter* writer = self_of(face);
        // Taken before the pending bytes are cleared, as this count is the result of the
        // operation.
        const auto stored = static_cast<UINT32>(writer->m_pending.size());
        // A refused start must leave the pending bytes and the stream as they were, so the script
        // is asked here, before start() asks it again. With "StoreAsync.get" the bytes do reach
        // the stream and only the result reports a failure. Needs a stream still attached, so it
        // belongs before detach_stream().
        if (!fails("StoreAsync")) {
            writer->m_stream->append(writer->m_pending);
            writer->m_pending.clear();
        }
        return start<UINT32>(operation, stored, "StoreAsync", "StoreAsync.get");
    }
    static HRESULT STDMETHODCALLTYPE flush_async(abi::IDataWriter*, abi::IAsyncOperation<boolean>** operation)
    {
        // There is nothing left to flush, since store_async() moves the bytes itself; the 1 is the
        // operation's true.
        return start<boolean>(operation, 1, "FlushAsync", "FlushAsync.get");
    }
    static HRESULT STDMETHODCALLTYPE detach_stream(abi::IDataWriter* face, abi::IOutputStream** stream)
    {
        DataWriter* writer = self_of(face);
        // A second detach finds no stream and fails. The first hands the writer's reference over
        // as it is, so the stream's count does not change and the destructor has nothing to
        // release.
        if (!writer->m_stream)
            return HRESULT_FROM_WIN32(ERROR_INVALID_OPERATION);
        *stream = static_cast<abi::IOutputStream*>(writer->m_stream->face(abi::IOutputStream::INTERFACE_ID));
        writer->m_stream = nullptr; // the caller has our reference now
        return S_OK;
    }
    static constexpr abi::IDataWriterTable TABLE { UNKNOWN<abi::IDataWriter>, {}, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, &write_bytes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &store_async, &flush_async, nullptr,
        &detach_stream };

    Face<abi::IDataWriter> m_writer;
    Stream* m_stream;
    std::vector<BYTE> m_pending;
};

// ---- Windows.Globalization and the OCR engine --------------------------------

class Language final : public Fake {
public:
    // Keeps whatever tag it is given; whether the language is supported is decided only in
    // is_language_supported().
    explicit Language(std::u16string tag)
        : m_tag(std::move(tag))
    {
        bind(m_language, this, &TABLE);
    }
    abi::ILanguage* get() { return &m_language; }
    void* face(REFIID iid) override { return is<abi::ILanguage>(iid) ? &m_language : nullptr; }
    const std::u16string& tag() const { return m_tag; }

private:
    static constexpr abi::ILanguageTable TABLE { UNKNOWN<abi::ILanguage>, {}, nullptr, nullptr, nullptr, nullptr };
    Face<abi::ILanguage> m_language;
    std::u16string m_tag;
};

// The reference points into the language object and is good only while that object lives.
const std::u16string& tag_of(abi::ILanguage* language)
{
    return static_cast<Language*>(owner_of(language))->tag();
}

Word* word(const char16_t* text, abi::Rect box)
{
    return new Word(text, box);
}

// Engines made by TryCreateFromLanguage, recognitions running now, and the
// times one engine was asked to recognise while it already was (an engine
// serves one caller at a time).
std::atomic<int> engines_made { 0 };
std::atomic<int> recognising { 0 };
std::atomic<int> engine_overlaps { 0 };

// Set once `gather` recognitions ran at once; cleared when the last of them
// leaves (every waiter is one of them, so none is left waiting).
std::atomic<bool> gathered { false };

// Holds the caller until `gather` recognitions run at once, at most a minute.
void wait_for_others(int gather)
{
    // The caller is already counted in recognising. With gather = 3 the third arrival sees 3 and
    // sets the flag for all. The flag is needed because a call that returns lowers the count: a
    // slower waiter looking only at the number would find 2 and go on waiting.
    if (recognising.load() >= gather)
        gathered = true;
    // Looks every 5 ms, 12,000 times at most. When the time is up the call simply goes on, without
    // an error and without setting the flag.
    for (int waited_ms = 0; !gathered.load() && waited_ms < 60'000; waited_ms += 5)
        Sleep(5);
}

// Text that is not a number gives 0, as does an unset variable or one too long for the buffer. The
// caller holds nobody for 0 or less.
int gather_count()
{
    char text[16] = {};
    const DWORD length = GetEnvironmentVariableA("TOLVANE_FAKE_WINRT_GATHER", text, sizeof text);
    return length > 0 && length < sizeof text ? std::atoi(text) : 0;
}

class OcrEngine final : public Fake {
public:
    OcrEngine()
    {
        bind(m_engine, this, &TABLE);
        ++engines_made;
    }
    abi::IOcrEngine* get() { return &m_engine; }
    void* face(REFIID iid) override { return is<abi::IOcrEngine>(iid) ? &m_engine : nullptr; }

private:
    // Marks the engine busy for the caller's time inside RecognizeAsync.
    class Busy {
    public:
        explicit Busy(OcrEngine* engine)
            : m_engine(engine)
        {
            // fetch_add gives the value from before: 0 for the first caller, anything else means
            // another call is still inside this same engine. m_busy belongs to one engine, while
            // recognising counts over all of them.
            if (m_engine->m_busy.fetch_add(1) != 0)
                ++engine_overlaps;
            ++recognising;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        ~Busy()
        {
            if (--recognising == 0)
                gathered = false;
            --m_engine->m_busy;
        }

    private:
        OcrEngine* m_engine;
    };

    static HRESULT STDMETHODCALLTYPE recognize_async(
        abi::IOcrEngine* face, abi::ISoftwareBitmap* bitmap, abi::IAsyncOperation<abi::IOcrResult*>** operation)
    {
        // Has to come before the wait, which counts on the caller being included: with a gather of
        // 1 it would otherwise sit out the whole minute. It lasts until this function returns, so
        // the time the operation later spends on the pool does not count as busy.
        Busy busy(static_cast<OcrEngine*>(owner_of(face)));
        if (const int gather = gather_count(); gather > 0)
            wait_for_others(gather);
        auto* source = static_cast<SoftwareBitmap*>(owner_of(bitmap));
        // A 640 by 480 bitmap gives "640x480". Only digits and an x occur, so each char can be
        // widened to UTF-16 one by one further down.
        const std::string size = std::to_string(source->width()) + "x" + std::to_string(source->height());
        // Three cases for the caller: a line of two words, an empty line with no words, and a text
        // that ends in a surrogate pair and then a lone high surrogate, which is not valid UTF-16.
        // The first references move upwards, from words to lines to the result.
        auto* result = new OcrResult({
            new Line(
                u"日本語 テキスト", { word(u"日本語", { 10.5f, 20, 30, 12 }), word(u"テキスト", { 50, 18, 20, 16 }) }),
            new Line(u"", {}),
            new Line(
                std::u16string(size.begin(), size.end()) + u" \xD83D\xDE00 \xD800", { word(u"x", { 1, 2, 3, 4 }) }),
        });
        // The result is built before the script is asked; if the step is refused, start() releases
        // it and the whole tree goes with it.
        return start<abi::IOcrResult*>(operation, result->get(), "RecognizeAsync", "RecognizeAsync.get");
    }
    static constexpr abi::IOcrEngineTable TABLE { UNKNOWN<abi::IOcrEngine>, {}, &recognize_async, nullptr };
    Face<abi::IOcrEngine> m_engine;
    std::atomic<int> m_busy { 0 };
};

// ---- the factories --------------------------------------------------------------

// One per class, never freed; agile unless told otherwise.
template <typename FactoryInterface> class Factory : public Fake {
public:
    // Binds the activation face only. A class with a factory interface of its own must bind
    // m_factory in its constructor, as its table is known only there.
    explicit Factory(bool agile)
        : m_agile(agile)
    {
        bind(m_activation, this, &ACTIVATION_TABLE);
    }
    abi::IActivationFactory* activation() { return &m_activation; }
    void* face(REFIID iid) override
    {
        if (is<abi::IActivationFactory>(iid))
            return &m_activation;
        // When the factory interface is IActivationFactory itself, m_factory stays unbound; this
        // branch is then left out, so it can never be handed to a caller.
        if constexpr (!std::is_same_v<FactoryInterface, abi::IActivationFactory>)
            if (is<FactoryInterface>(iid))
                return &m_factory;
        return nullptr;
    }
    [[nodiscard]] bool agile() const override { return m_agile; }

protected:
    Face<FactoryInterface> m_factory;

private:
    static HRESULT STDMETHODCALLTYPE activate_instance(abi::IActivationFactory* face, IInspectable** instance)
    {
        return static_cast<Factory*>(owner_of(face))->activate(instance);
    }
    // The answer for classes that are made through a method of their factory and not by plain
    // activation. StreamFactory is the only one that overrides it.
    virtual HRESULT activate(IInspectable** instance)
    {
        *instance = nullptr;
        return E_NOTIMPL;
    }
    static constexpr abi::IActivationFactoryTable ACTIVATION_TABLE { UNKNOWN<abi::IActivationFactory>, {},
        &activate_instance };

    Face<abi::IActivationFactory> m_activation;
    bool m_agile;
};

// The one factory here that says it is not agile: a query for IAgileObject gets E_NOINTERFACE. A
// caller that treats factories differently by that answer meets both kinds.
class StreamFactory final : public Factory<abi::IActivationFactory> {
public:
    StreamFactory()
        : Factory(false)
    {
    }

private:
    HRESULT activate(IInspectable** instance) override
    {
        if (fails("stream"))
            return FAKE_FAILURE;
        *instance = reinterpret_cast<IInspectable*>((new Stream())->get());
        return S_OK;
    }
};

class DataWriterFactory final : public Factory<abi::IDataWriterFactory> {
public:
    DataWriterFactory()
        : Factory(true)
    {
        bind(m_factory, this, &TABLE);
    }

private:
    // The output must be the output face of a Stream from this DLL. The new writer takes its own
    // reference to the stream, so the caller's stays with the caller.
    static HRESULT STDMETHODCALLTYPE create_data_writer(
        abi::IDataWriterFactory*, abi::IOutputStream* output, abi::IDataWriter** writer)
    {
        if (fails("writer"))
            return FAKE_FAILURE;
        *writer = (new DataWriter(static_cast<Stream*>(owner_of(output))))->get();
        return S_OK;
    }
    static constexpr abi::IDataWriterFactoryTable TABLE { UNKNOWN<abi::IDataWriterFactory>, {}, &create_data_writer };
};

// Puts the most significant byte first, as PNG stores its numbers: 00 00 02 80 gives 2 * 256 + 128
// = 640. The first byte is widened before the shift because a shift by 24 could reach the sign bit
// of an int. The caller makes sure that at + 3 lies inside the bytes.
std::uint32_t big_endian(const std::vector<BYTE>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

class DecoderFactory final : public Factory<abi::IBitmapDecoderStatics> {
public:
    DecoderFactory()
        : Factory(true)
    {
        bind(m_factory, this, &TABLE);
    }

private:
    static HRESULT STDMETHODCALLTYPE create_async(abi::IBitmapDecoderStatics*, abi::IRandomAccessStream* stream,
        abi::IAsyncOperation<abi::IBitmapDecoder*>** operation)
    {
        // Reads from where the stream stands, as a decoder does.
        const std::vector<BYTE> bytes = static_cast<Stream*>(owner_of(stream))->rest();
        static constexpr BYTE SIGNATURE[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
        // A PNG begins with 8 signature bytes, then 4 for the chunk length and 4 for its type, so
        // the width lies at 16 and the height at 20 and both end within 24 bytes. The size is
        // tested first, which also keeps memcmp inside short content.
        if (bytes.size() < 24 || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
            // Content that is no PNG still starts an operation, and the error arrives with its
            // results. "BitmapDecoder" can refuse the start here as well, but "BitmapDecoder.get"
            // has no effect on this path.
            if (fails("BitmapDecoder"))
                return FAKE_FAILURE;
            *operation = (new Operation<abi::IBitmapDecoder*>(nullptr, NOT_AN_IMAGE, true))->get();
            return S_OK;
        }
        auto* decoder
            = new BitmapDecoder(static_cast<INT32>(big_endian(bytes, 16)), static_cast<INT32>(big_endian(bytes, 20)));
        return start<abi::IBitmapDecoder*>(operation, decoder->get(), "BitmapDecoder", "BitmapDecoder.get");
    }
    static constexpr abi::IBitmapDecoderStaticsTable TABLE { UNKNOWN<abi::IBitmapDecoderStatics>, {}, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &create_async, nullptr };
};

class LanguageFactory final : public Factory<abi::ILanguageFactory> {
public:
    LanguageFactory()
        : Factory(true)
    {
        bind(m_factory, this, &TABLE);
    }

private:
    static HRESULT STDMETHODCALLTYPE create_language(abi::ILanguageFactory*, HSTRING tag, abi::ILanguage** language)
    {
        UINT32 length = 0;
        const wchar_t* text = WindowsGetStringRawBuffer(tag, &length);
        // An empty tag gives E_INVALIDARG even when the script names this step. The raw buffer
        // still belongs to the HSTRING, so the text is copied for the new object.
        if (fails("CreateLanguage") || length == 0)
            return length == 0 ? E_INVALIDARG : FAKE_FAILURE;
        *language = (new Language(std::u16string(reinterpret_cast<const char16_t*>(text), length)))->get();
        return S_OK;
    }
    static constexpr abi::ILanguageFactoryTable TABLE { UNKNOWN<abi::ILanguageFactory>, {}, &create_language };
};

class OcrEngineFactory final : public Factory<abi::IOcrEngineStatics> {
public:
    OcrEngineFactory()
        : Factory(true)
    {
        bind(m_factory, this, &TABLE);
    }

private:
    static HRESULT STDMETHODCALLTYPE is_language_supported(
        abi::IOcrEngineStatics*, abi::ILanguage* language, boolean* supported)
    {
        // The tags below are compared exactly: "en" or "JA" would count as unsupported, though
        // create_language() accepts both.
        if (fails("IsLanguageSupported"))
            return FAKE_FAILURE;
        *supported = tag_of(language) == u"ja" || tag_of(language) == u"en-US";
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE try_create_from_language(
        abi::IOcrEngineStatics*, abi::ILanguage*, abi::IOcrEngine** engine)
    {
        *engine = nullptr;
        // An engine can be missing in two ways: an error code, or S_OK with a null engine for the
        // ".none" step. A caller has to check the pointer as well as the result. The language is
        // not looked at, so an unsupported one gets an engine too.
        if (fails("TryCreateFromLanguage"))
            return FAKE_FAILURE;
        if (fails("TryCreateFromLanguage.none"))
            return S_OK;
        *engine = (new OcrEngine())->get();
        return S_OK;
    }
    static constexpr abi::IOcrEngineStaticsTable TABLE { UNKNOWN<abi::IOcrEngineStatics>, {}, nullptr, nullptr,
        &is_language_supported, &try_create_from_language, nullptr };
};

// The classes served here, and how often each one's factory was asked for.
constexpr const wchar_t* CLASSES[] = { abi::CLASS_BITMAP_DECODER, abi::CLASS_LANGUAGE, abi::CLASS_OCR_ENGINE,
    abi::CLASS_DATA_WRITER, abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM };
// Entry i counts for CLASSES[i]. Since the array takes its size from that list, a new class gets
// its counter by being added there.
std::atomic<int> requests[std::size(CLASSES)];

// The request counter of the class; null for a class not served here.
std::atomic<int>* requests_of(std::wstring_view class_id)
{
    // Compares the text and not the pointers, so a class name from any source finds its counter.
    for (std::size_t i = 0; i < std::size(CLASSES); ++i)
        if (class_id == CLASSES[i])
            return &requests[i];
    return nullptr;
}

HRESULT get_factory(HSTRING class_id, abi::IActivationFactory** factory)
{
    // The first call makes all five factories, whichever class it asks for, and the language lets
    // only one thread create each of them. They are never freed, so live_objects stays at least
    // five higher from then on; a test for leaks needs its starting value from after that.
    static auto* stream = new StreamFactory();
    static auto* writer = new DataWriterFactory();
    static auto* decoder = new DecoderFactory();
    static auto* language = new LanguageFactory();
    static auto* ocr = new OcrEngineFactory();

    // A null HSTRING is the empty string and still gives a readable buffer; the name then matches
    // no class.
    const std::wstring name = WindowsGetStringRawBuffer(class_id, nullptr);
    Fake* found = nullptr;
    // Both variables speak of the same object: found is used for its reference count, activation
    // is the face the caller gets.
    abi::IActivationFactory* activation = nullptr;
    if (name == abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM)
        activation = stream->activation(), found = stream;
    else if (name == abi::CLASS_DATA_WRITER)
        activation = writer->activation(), found = writer;
    else if (name == abi::CLASS_BITMAP_DECODER)
        activation = decoder->activation(), found = decoder;
    else if (name == abi::CLASS_LANGUAGE)
        activation = language->activation(), found = language;
    else if (name == abi::CLASS_OCR_ENGINE)
        activation = ocr->activation(), found = ocr;
    if (auto* counter = requests_of(name))
        ++*counter;
    if (!found) {
        *factory = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The caller's own reference. The first one stays with the static pointer, so the count cannot
    // fall to 0 through matched releases.
    found->add_ref();
    *factory = activation;
    return S_OK;
}

} // namespace

// RoGetActivationFactory looks for this exact name in the DLL registered for a class, so it must
// be exported without C++ decoration.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DllGetActivationFactory(HSTRING class_id, tolvane::winrt::abi::IActivationFactory** factory)
{
    return get_factory(class_id, factory);
}

// For the tests: how many stand-in objects are alive.
extern "C" __declspec(dllexport) long fake_live_objects()
{
    // Settled only once fake_completions_in_flight() is 0: until then a callback may still hold an
    // operation together with its results.
    return live_objects.load();
}

// For the tests: how many completions are still on the thread pool.
extern "C" __declspec(dllexport) long fake_completions_in_flight()
{
    return completions_in_flight.load();
}

// For the tests: how often RoGetActivationFactory came here for the class.
extern "C" __declspec(dllexport) int fake_factory_requests(const wchar_t* class_id)
{
    const auto* counter = requests_of(class_id);
    // -1 means a class not served here, 0 one that is served but was never asked for.
    return counter ? counter->load() : -1;
}

// For the tests: how many engines TryCreateFromLanguage has made.
extern "C" __declspec(dllexport) int fake_engines_made()
{
    // Never reset while the DLL is loaded, so the engines made by one step are the difference
    // between two readings.
    return engines_made.load();
}

// For the tests: how often an engine was asked to recognise while busy.
extern "C" __declspec(dllexport) int fake_engine_overlaps()
{
    // Adds up over all engines. Two engines working side by side leave it unchanged; only a second
    // call into the same one raises it.
    return engine_overlaps.load();
}
