/*
 * Lets C++ code call Windows Runtime objects through their binary interface, from encoded image
 * bytes to recognised words with their boxes. The signatures form a chain: a data writer fills a
 * stream, the bitmap decoder opens it, a frame gives a software bitmap, and the OCR engine turns
 * that into lines and words. The steps that take time hand back an IAsyncOperation, whose result
 * is collected after completion. Nothing here counts references or checks an HRESULT, so both fall
 * to the caller. The order of table members is the contract: moving one redirects calls to a
 * different method.
 */
#pragma once

// The few Windows Runtime interfaces the OCR engine calls, declared by us:
// Debian's mingw-w64 headers have none of them (and its windows.foundation.h
// does not compile as C++). Each interface is a struct holding a pointer to an
// explicit table of function pointers, so a method's vtable slot is the offset
// of its member and the unit tests can check it; slots we never call are
// typeless placeholders that keep the later ones in place. The inline members
// only forward to the table, so calls read like any COM call.
//
// Windows builds only.

#include <windows.h>

#include <inspectable.h>

#include <cstdint>

namespace tolvane::winrt::abi {

// A slot we never call.
using Placeholder = void (*)();

// Slots 0 to 2 of a COM table. Self gives the object argument its exact type, so passing another
// interface's pointer needs a cast. STDMETHODCALLTYPE has to stay on each slot that is called,
// because on 32-bit Windows it selects the calling convention and a mismatch corrupts the stack.
template <typename Self> struct UnknownSlots {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
    ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

// GetIids, GetRuntimeClassName, GetTrustLevel: slots 3 to 5 of every
// runtime interface; nothing here asks them.
struct InspectableSlots {
    // These three pointers are nested as one member but take the same space as three flat slots,
    // with no padding. The first member an interface adds after them is therefore slot 6, at byte
    // offset 48 when pointers are 8 bytes.
    Placeholder GetIids;
    Placeholder GetRuntimeClassName;
    Placeholder GetTrustLevel;
};

// The IUnknown part shared by every interface struct. The table pointer is the
// only data member, so a pointer to the struct is the COM interface pointer.
template <typename Self, typename Table> struct Object {
    // COM expects the table address at the very start of the object. A virtual function added here
    // or in a derived interface would bring a hidden pointer of its own and break that layout. The
    // table belongs to the object's implementation, so it is read through a const pointer.
    const Table* table;

    // On success the pointer written to out carries its own reference, which the caller has to
    // release. It comes back untyped, so it must be stored in the struct whose INTERFACE_ID was
    // asked for; with any other struct the calls would go through the wrong slots.
    HRESULT QueryInterface(REFIID iid, void** out) { return table->unknown.QueryInterface(self(), iid, out); }
    ULONG AddRef() { return table->unknown.AddRef(self()); }
    ULONG Release() { return table->unknown.Release(self()); }

protected:
    // The cast is valid because each interface names itself as Self when it derives, as IOcrWord
    // does with Object<IOcrWord, IOcrWordTable>. A struct that named a different type there would
    // still compile and have undefined behaviour here.
    Self* self() { return static_cast<Self*>(this); }
};

// ---- Windows.Foundation ----------------------------------------------------

struct Rect {
    FLOAT X;
    FLOAT Y;
    FLOAT Width;
    FLOAT Height;
};
// The runtime writes a whole Rect into the caller's memory, so the size must match its own: four
// 4-byte floats make 16. The check catches padding or a changed field type, but not two fields
// swapped.
static_assert(sizeof(Rect) == 16);

// The fixed 32-bit base matters because get_Status writes the value through a pointer and Invoke
// receives it by value. Started is the one state that is not final; of the other three, only
// Completed means that there is a result to fetch.
enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

struct IActivationFactory;
struct IActivationFactoryTable {
    UnknownSlots<IActivationFactory> unknown;
    InspectableSlots inspectable;
    // Creates an object with the class's default constructor. What comes back is a bare
    // IInspectable with a reference for the caller, so QueryInterface must follow to reach the
    // interface that is wanted.
    HRESULT(STDMETHODCALLTYPE* ActivateInstance)(IActivationFactory*, IInspectable**);
};
struct IActivationFactory : Object<IActivationFactory, IActivationFactoryTable> {
    static constexpr GUID INTERFACE_ID { 0x00000035, 0x0000, 0x0000,
        { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
    HRESULT ActivateInstance(IInspectable** instance) { return table->ActivateInstance(this, instance); }
};

struct IAsyncInfo;
struct IAsyncInfoTable {
    UnknownSlots<IAsyncInfo> unknown;
    InspectableSlots inspectable;
    Placeholder get_Id;
    // Slot 7, after get_Id at 6. The placeholder before it cannot be dropped, or this call would
    // land on get_Id and have an id written into the status.
    HRESULT(STDMETHODCALLTYPE* get_Status)(IAsyncInfo*, AsyncStatus*);
    Placeholder get_ErrorCode;
    Placeholder Cancel;
    Placeholder Close;
};
struct IAsyncInfo : Object<IAsyncInfo, IAsyncInfoTable> {
    static constexpr GUID INTERFACE_ID { 0x00000036, 0x0000, 0x0000,
        { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
    HRESULT get_Status(AsyncStatus* status) { return table->get_Status(this, status); }
};

// The interface ids of one instantiation of the generic operation and
// collection interfaces; specialised below for each result type we use.
// T is the ABI form of the result: a runtime class's default interface
// pointer, or UINT32, or boolean.
template <typename T> struct GenericIids;

// Both are declared ahead because the two tables refer to each other: the operation takes a
// handler, and the handler's Invoke receives the operation.
template <typename T> struct IAsyncOperation;
template <typename T> struct IAsyncOperationCompletedHandler;

// A delegate: IUnknown-based, one Invoke.
template <typename T> struct IAsyncOperationCompletedHandlerTable {
    UnknownSlots<IAsyncOperationCompletedHandler<T>> unknown;
    // Slot 3, as a delegate has no IInspectable slots. The runtime calls this one, so whoever
    // implements a handler supplies a table of this shape. The call can arrive on a different
    // thread from the one that started the operation, and its status may be Canceled or Error as
    // well as Completed.
    HRESULT(STDMETHODCALLTYPE* Invoke)(IAsyncOperationCompletedHandler<T>*, IAsyncOperation<T>*, AsyncStatus);
};
template <typename T>
struct IAsyncOperationCompletedHandler
    : Object<IAsyncOperationCompletedHandler<T>, IAsyncOperationCompletedHandlerTable<T>> {
    // Taken from the specialisation for T at the end of the header. The primary template has no
    // definition, so using this id for a result type without a specialisation stops the build
    // instead of asking for a wrong interface at run time.
    static constexpr GUID INTERFACE_ID = GenericIids<T>::completed_handler;
};

// The status and error live on IAsyncInfo (QueryInterface), not here.
template <typename T> struct IAsyncOperationTable {
    UnknownSlots<IAsyncOperation<T>> unknown;
    InspectableSlots inspectable;
    // Slot 6. An operation accepts a completed handler only once; a second assignment fails. If
    // the operation has already finished, the handler is still called, so setting it late does not
    // lose the completion.
    HRESULT(STDMETHODCALLTYPE* put_Completed)(IAsyncOperation<T>*, IAsyncOperationCompletedHandler<T>*);
    Placeholder get_Completed;
    // Slot 8, after the placeholder for get_Completed. It is for use after completion and fails
    // while the operation is still running. When T is an interface pointer the caller receives a
    // reference to release; for UINT32 and boolean it receives a plain value.
    HRESULT(STDMETHODCALLTYPE* GetResults)(IAsyncOperation<T>*, T*);
};
template <typename T> struct IAsyncOperation : Object<IAsyncOperation<T>, IAsyncOperationTable<T>> {
    static constexpr GUID INTERFACE_ID = GenericIids<T>::async_operation;
    HRESULT put_Completed(IAsyncOperationCompletedHandler<T>* handler)
    {
        // The base class depends on T, so the name table is not looked up there by itself; without
        // this-> the template would not compile. The interfaces that are not templates can leave
        // it out.
        return this->table->put_Completed(this, handler);
    }
    HRESULT GetResults(T* results) { return this->table->GetResults(this, results); }
};

template <typename T> struct IVectorView;
template <typename T> struct IVectorViewTable {
    UnknownSlots<IVectorView<T>> unknown;
    InspectableSlots inspectable;
    // Indexes run from 0 to size - 1, and one outside that range gives a failing HRESULT. For the
    // interface types used here each item comes with a reference that the caller must release.
    HRESULT(STDMETHODCALLTYPE* GetAt)(IVectorView<T>*, UINT32, T*);
    HRESULT(STDMETHODCALLTYPE* get_Size)(IVectorView<T>*, UINT32*);
    Placeholder IndexOf;
    Placeholder GetMany;
};
template <typename T> struct IVectorView : Object<IVectorView<T>, IVectorViewTable<T>> {
    static constexpr GUID INTERFACE_ID = GenericIids<T>::vector_view;
    HRESULT GetAt(UINT32 index, T* item) { return this->table->GetAt(this, index, item); }
    HRESULT get_Size(UINT32* size) { return this->table->get_Size(this, size); }
};

// The thread's error information a failing runtime call leaves behind
// (restrictederrorinfo.h; GetRestrictedErrorInfo is in combase).
struct IRestrictedErrorInfo;
struct IRestrictedErrorInfoTable {
    UnknownSlots<IRestrictedErrorInfo> unknown;
    // Slot 3, because this interface derives straight from IUnknown. The three strings are BSTRs
    // that pass to the caller, who frees each with SysFreeString. The HRESULT written to the
    // second output is the recorded error, separate from the one this call returns.
    HRESULT(STDMETHODCALLTYPE* GetErrorDetails)(IRestrictedErrorInfo*, BSTR*, HRESULT*, BSTR*, BSTR*);
    Placeholder GetReference;
};
struct IRestrictedErrorInfo : Object<IRestrictedErrorInfo, IRestrictedErrorInfoTable> {
    static constexpr GUID INTERFACE_ID { 0x82BA7092, 0x4C88, 0x427D,
        { 0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E } };
    HRESULT GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description, BSTR* capability_sid)
    {
        return table->GetErrorDetails(this, description, error, restricted_description, capability_sid);
    }
};

// ---- Windows.Storage.Streams -----------------------------------------------

struct IOutputStream;
// None of its own methods are called. The type serves as the argument of CreateDataWriter and the
// output of DetachStream, and its id lets a random access stream be queried for its output side.
// The structs are unrelated in C++, so that step needs QueryInterface and not a cast.
struct IOutputStreamTable {
    UnknownSlots<IOutputStream> unknown;
    InspectableSlots inspectable;
    Placeholder WriteAsync;
    Placeholder FlushAsync;
};
struct IOutputStream : Object<IOutputStream, IOutputStreamTable> {
    static constexpr GUID INTERFACE_ID { 0x905A0FE6, 0xBC53, 0x11DF,
        { 0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA } };
};

struct IRandomAccessStream;
struct IRandomAccessStreamTable {
    UnknownSlots<IRandomAccessStream> unknown;
    InspectableSlots inspectable;
    Placeholder get_Size;
    Placeholder put_Size;
    Placeholder GetInputStreamAt;
    Placeholder GetOutputStreamAt;
    Placeholder get_Position;
    // Slot 11, after five placeholders from 6 to 10. The position is absolute, in bytes from the
    // start, so 0 rewinds a stream that has just been written and is to be read from the
    // beginning.
    HRESULT(STDMETHODCALLTYPE* Seek)(IRandomAccessStream*, UINT64);
    Placeholder CloneStream;
    Placeholder get_CanRead;
    Placeholder get_CanWrite;
};
struct IRandomAccessStream : Object<IRandomAccessStream, IRandomAccessStreamTable> {
    static constexpr GUID INTERFACE_ID { 0x905A0FE1, 0xBC53, 0x11DF,
        { 0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA } };
    HRESULT Seek(UINT64 position) { return table->Seek(this, position); }
};

struct IDataWriter;
struct IDataWriterTable {
    UnknownSlots<IDataWriter> unknown;
    InspectableSlots inspectable;
    Placeholder get_UnstoredBufferLength; // 6
    Placeholder get_UnicodeEncoding;
    Placeholder put_UnicodeEncoding;
    Placeholder get_ByteOrder;
    Placeholder put_ByteOrder;
    Placeholder WriteByte; // 11
    // Slot 12. The bytes go into the writer's own buffer and reach the stream only with
    // StoreAsync. The length is 32 bits wide, so a larger size_t has to be checked before it is
    // narrowed.
    HRESULT(STDMETHODCALLTYPE* WriteBytes)(IDataWriter*, UINT32, BYTE*);
    Placeholder WriteBuffer;
    Placeholder WriteBufferRange;
    Placeholder WriteBoolean;
    Placeholder WriteGuid;
    Placeholder WriteInt16;
    Placeholder WriteInt32;
    Placeholder WriteInt64;
    Placeholder WriteUInt16; // 20
    Placeholder WriteUInt32;
    Placeholder WriteUInt64;
    Placeholder WriteSingle;
    Placeholder WriteDouble;
    Placeholder WriteDateTime;
    Placeholder WriteTimeSpan;
    Placeholder WriteString;
    Placeholder MeasureString; // 28
    // Slot 29. The operation's UINT32 result is the number of bytes stored. It must complete
    // before the stream is read, because until then the data may still be on its way.
    HRESULT(STDMETHODCALLTYPE* StoreAsync)(IDataWriter*, IAsyncOperation<UINT32>**);
    HRESULT(STDMETHODCALLTYPE* FlushAsync)(IDataWriter*, IAsyncOperation<boolean>**);
    Placeholder DetachBuffer;
    // Slot 32, the last. It separates the stream from the writer; a writer that still holds its
    // stream closes it when the writer itself goes away, which would leave later readers with a
    // closed stream.
    HRESULT(STDMETHODCALLTYPE* DetachStream)(IDataWriter*, IOutputStream**);
};
struct IDataWriter : Object<IDataWriter, IDataWriterTable> {
    static constexpr GUID INTERFACE_ID { 0x64B89265, 0xD341, 0x4922,
        { 0xB3, 0x8A, 0xDD, 0x4A, 0xF8, 0x80, 0x8C, 0x4E } };
    HRESULT WriteBytes(UINT32 length, BYTE* bytes) { return table->WriteBytes(this, length, bytes); }
    HRESULT StoreAsync(IAsyncOperation<UINT32>** operation) { return table->StoreAsync(this, operation); }
    HRESULT FlushAsync(IAsyncOperation<boolean>** operation) { return table->FlushAsync(this, operation); }
    HRESULT DetachStream(IOutputStream** stream) { return table->DetachStream(this, stream); }
};

struct IDataWriterFactory;
struct IDataWriterFactoryTable {
    UnknownSlots<IDataWriterFactory> unknown;
    InspectableSlots inspectable;
    // The constructor of DataWriter that takes a stream. It is a factory method because
    // ActivateInstance has no way to pass an argument.
    HRESULT(STDMETHODCALLTYPE* CreateDataWriter)(IDataWriterFactory*, IOutputStream*, IDataWriter**);
};
struct IDataWriterFactory : Object<IDataWriterFactory, IDataWriterFactoryTable> {
    static constexpr GUID INTERFACE_ID { 0x338C67C2, 0x8B84, 0x4C2B,
        { 0x9C, 0x50, 0x7B, 0x87, 0x67, 0x84, 0x7A, 0x1F } };
    HRESULT CreateDataWriter(IOutputStream* stream, IDataWriter** writer)
    {
        return table->CreateDataWriter(this, stream, writer);
    }
};

// ---- Windows.Graphics.Imaging ----------------------------------------------

struct ISoftwareBitmap;
struct ISoftwareBitmapTable {
    UnknownSlots<ISoftwareBitmap> unknown;
    InspectableSlots inspectable;
    Placeholder get_BitmapPixelFormat;
    Placeholder get_BitmapAlphaMode;
    // Slots 8 and 9 for width and height, behind the two format getters. Both values are signed,
    // so convert with care where unsigned sizes are expected.
    HRESULT(STDMETHODCALLTYPE* get_PixelWidth)(ISoftwareBitmap*, INT32*);
    HRESULT(STDMETHODCALLTYPE* get_PixelHeight)(ISoftwareBitmap*, INT32*);
    Placeholder get_IsReadOnly;
    Placeholder put_DpiX;
    Placeholder get_DpiX;
    Placeholder put_DpiY;
    Placeholder get_DpiY;
    Placeholder LockBuffer;
    Placeholder CopyTo;
    Placeholder CopyFromBuffer;
    Placeholder CopyToBuffer;
    Placeholder GetReadOnlyView;
};
struct ISoftwareBitmap : Object<ISoftwareBitmap, ISoftwareBitmapTable> {
    static constexpr GUID INTERFACE_ID { 0x689E0708, 0x7EEF, 0x483F,
        { 0x96, 0x3F, 0xDA, 0x93, 0x88, 0x18, 0xE0, 0x73 } };
    HRESULT get_PixelWidth(INT32* width) { return table->get_PixelWidth(this, width); }
    HRESULT get_PixelHeight(INT32* height) { return table->get_PixelHeight(this, height); }
};

struct IBitmapDecoder;
struct IBitmapDecoderTable {
    UnknownSlots<IBitmapDecoder> unknown;
    InspectableSlots inspectable;
    Placeholder get_BitmapContainerProperties;
    Placeholder get_DecoderInformation;
    Placeholder get_FrameCount;
    Placeholder GetPreviewAsync;
    Placeholder GetFrameAsync;
};
// Also implements IBitmapFrameWithSoftwareBitmap for its first frame.
struct IBitmapDecoder : Object<IBitmapDecoder, IBitmapDecoderTable> {
    // No slot of this table is called. The struct gives the decoder operation its result type, and
    // the object is then queried for IBitmapFrameWithSoftwareBitmap to get at the pixels.
    static constexpr GUID INTERFACE_ID { 0xACEF22BA, 0x1D74, 0x4C91,
        { 0x9D, 0xFC, 0x96, 0x20, 0x74, 0x52, 0x33, 0xE6 } };
};

struct IBitmapDecoderStatics;
struct IBitmapDecoderStaticsTable {
    UnknownSlots<IBitmapDecoderStatics> unknown;
    InspectableSlots inspectable;
    Placeholder get_BmpDecoderId; // 6
    Placeholder get_JpegDecoderId;
    Placeholder get_PngDecoderId;
    Placeholder get_TiffDecoderId;
    Placeholder get_GifDecoderId;
    Placeholder get_JpegXRDecoderId;
    Placeholder get_IcoDecoderId;
    Placeholder GetDecoderInformationEnumerator; // 13
    // Slot 14, after the seven decoder ids at 6 to 12 and the enumerator at 13. It takes only the
    // stream and finds the codec from the content, whereas CreateWithIdAsync in the next slot is
    // told which one to use.
    HRESULT(STDMETHODCALLTYPE* CreateAsync)
    (IBitmapDecoderStatics*, IRandomAccessStream*, IAsyncOperation<IBitmapDecoder*>**);
    Placeholder CreateWithIdAsync;
};
struct IBitmapDecoderStatics : Object<IBitmapDecoderStatics, IBitmapDecoderStaticsTable> {
    static constexpr GUID INTERFACE_ID { 0x438CCB26, 0xBCEF, 0x4E95,
        { 0xBA, 0xD6, 0x23, 0xA8, 0x22, 0xE5, 0x8D, 0x01 } };
    HRESULT CreateAsync(IRandomAccessStream* stream, IAsyncOperation<IBitmapDecoder*>** operation)
    {
        return table->CreateAsync(this, stream, operation);
    }
};

struct IBitmapFrameWithSoftwareBitmap;
struct IBitmapFrameWithSoftwareBitmapTable {
    UnknownSlots<IBitmapFrameWithSoftwareBitmap> unknown;
    InspectableSlots inspectable;
    // Slot 6. This form takes no pixel format, so the bitmap comes in the format the decoder
    // chooses; the converted and transformed variants behind it are separate methods.
    HRESULT(STDMETHODCALLTYPE* GetSoftwareBitmapAsync)
    (IBitmapFrameWithSoftwareBitmap*, IAsyncOperation<ISoftwareBitmap*>**);
    Placeholder GetSoftwareBitmapConvertedAsync;
    Placeholder GetSoftwareBitmapTransformedAsync;
};
struct IBitmapFrameWithSoftwareBitmap : Object<IBitmapFrameWithSoftwareBitmap, IBitmapFrameWithSoftwareBitmapTable> {
    static constexpr GUID INTERFACE_ID { 0xFE287C9A, 0x420C, 0x4963,
        { 0x87, 0xAD, 0x69, 0x14, 0x36, 0xE0, 0x83, 0x83 } };
    HRESULT GetSoftwareBitmapAsync(IAsyncOperation<ISoftwareBitmap*>** operation)
    {
        return table->GetSoftwareBitmapAsync(this, operation);
    }
};

// ---- Windows.Globalization -------------------------------------------------

struct ILanguage;
// An opaque handle for this code: it comes from CreateLanguage and is passed on to the OCR engine
// statics. The getters are listed to record the table's shape.
struct ILanguageTable {
    UnknownSlots<ILanguage> unknown;
    InspectableSlots inspectable;
    Placeholder get_LanguageTag;
    Placeholder get_DisplayName;
    Placeholder get_NativeName;
    Placeholder get_Script;
};
struct ILanguage : Object<ILanguage, ILanguageTable> {
    static constexpr GUID INTERFACE_ID { 0xEA79A752, 0xF7C2, 0x4265,
        { 0xB1, 0xBD, 0xC4, 0xDE, 0xC4, 0xE4, 0xF0, 0x80 } };
};

struct ILanguageFactory;
struct ILanguageFactoryTable {
    UnknownSlots<ILanguageFactory> unknown;
    InspectableSlots inspectable;
    // The tag is a BCP-47 name such as en-US. The caller keeps ownership of the HSTRING it passes
    // in and must keep it alive during the call; a tag that is not well formed makes the call
    // fail.
    HRESULT(STDMETHODCALLTYPE* CreateLanguage)(ILanguageFactory*, HSTRING, ILanguage**);
};
struct ILanguageFactory : Object<ILanguageFactory, ILanguageFactoryTable> {
    static constexpr GUID INTERFACE_ID { 0x9B0252AC, 0x0C27, 0x44F8,
        { 0xB7, 0x92, 0x97, 0x93, 0xFB, 0x66, 0xC6, 0x3E } };
    HRESULT CreateLanguage(HSTRING tag, ILanguage** language) { return table->CreateLanguage(this, tag, language); }
};

// ---- Windows.Media.Ocr -----------------------------------------------------

struct IOcrWord;
struct IOcrWordTable {
    UnknownSlots<IOcrWord> unknown;
    InspectableSlots inspectable;
    // Fills a Rect owned by the caller, in pixels of the bitmap that was recognised. If the image
    // was scaled beforehand, the box has to be scaled back to fit the source.
    HRESULT(STDMETHODCALLTYPE* get_BoundingRect)(IOcrWord*, Rect*);
    // The HSTRING returned belongs to the caller and is freed with WindowsDeleteString. An empty
    // string is represented by a null HSTRING, so null together with success is not an error.
    HRESULT(STDMETHODCALLTYPE* get_Text)(IOcrWord*, HSTRING*);
};
struct IOcrWord : Object<IOcrWord, IOcrWordTable> {
    static constexpr GUID INTERFACE_ID { 0x3C2A477A, 0x5CD9, 0x3525,
        { 0xBA, 0x2A, 0x23, 0xD1, 0xE0, 0xA6, 0x8A, 0x1D } };
    HRESULT get_BoundingRect(Rect* rect) { return table->get_BoundingRect(this, rect); }
    HRESULT get_Text(HSTRING* text) { return table->get_Text(this, text); }
};

struct IOcrLine;
struct IOcrLineTable {
    UnknownSlots<IOcrLine> unknown;
    InspectableSlots inspectable;
    // The words are the only level that carries boxes. A line has its words and its text but no
    // rectangle, so its extent has to be built from the rectangles of its words.
    HRESULT(STDMETHODCALLTYPE* get_Words)(IOcrLine*, IVectorView<IOcrWord*>**);
    HRESULT(STDMETHODCALLTYPE* get_Text)(IOcrLine*, HSTRING*);
};
struct IOcrLine : Object<IOcrLine, IOcrLineTable> {
    static constexpr GUID INTERFACE_ID { 0x0043A16F, 0xE31F, 0x3A24,
        { 0x89, 0x9C, 0xD4, 0x44, 0xBD, 0x08, 0x81, 0x24 } };
    HRESULT get_Words(IVectorView<IOcrWord*>** words) { return table->get_Words(this, words); }
    HRESULT get_Text(HSTRING* text) { return table->get_Text(this, text); }
};

struct IOcrResult;
struct IOcrResultTable {
    UnknownSlots<IOcrResult> unknown;
    InspectableSlots inspectable;
    // Slot 6. A page without recognised text gives a view of size 0, so check get_Size before
    // asking for the first line.
    HRESULT(STDMETHODCALLTYPE* get_Lines)(IOcrResult*, IVectorView<IOcrLine*>**);
    Placeholder get_TextAngle;
    Placeholder get_Text;
};
struct IOcrResult : Object<IOcrResult, IOcrResultTable> {
    static constexpr GUID INTERFACE_ID { 0x9BD235B2, 0x175B, 0x3D6A,
        { 0x92, 0xE2, 0x38, 0x8C, 0x20, 0x6E, 0x2F, 0x63 } };
    HRESULT get_Lines(IVectorView<IOcrLine*>** lines) { return table->get_Lines(this, lines); }
};

struct IOcrEngine;
struct IOcrEngineTable {
    UnknownSlots<IOcrEngine> unknown;
    InspectableSlots inspectable;
    // Slot 6. The engine works on a software bitmap and not on a stream, which is why the decoder
    // steps come first. The outer HRESULT only says whether recognition was started; its outcome
    // comes through the operation.
    HRESULT(STDMETHODCALLTYPE* RecognizeAsync)(IOcrEngine*, ISoftwareBitmap*, IAsyncOperation<IOcrResult*>**);
    Placeholder get_RecognizerLanguage;
};
struct IOcrEngine : Object<IOcrEngine, IOcrEngineTable> {
    static constexpr GUID INTERFACE_ID { 0x5A14BC41, 0x5B76, 0x3140,
        { 0xB6, 0x80, 0x88, 0x25, 0x56, 0x26, 0x83, 0xAC } };
    HRESULT RecognizeAsync(ISoftwareBitmap* bitmap, IAsyncOperation<IOcrResult*>** operation)
    {
        return table->RecognizeAsync(this, bitmap, operation);
    }
};

struct IOcrEngineStatics;
struct IOcrEngineStaticsTable {
    UnknownSlots<IOcrEngineStatics> unknown;
    InspectableSlots inspectable;
    Placeholder get_MaxImageDimension;
    Placeholder get_AvailableRecognizerLanguages;
    // Slot 8. The answer is in the boolean output, and the HRESULT tells only whether the question
    // could be asked, so both need checking.
    HRESULT(STDMETHODCALLTYPE* IsLanguageSupported)(IOcrEngineStatics*, ILanguage*, boolean*);
    // Slot 9. For a language that cannot be recognised the call can succeed and still leave a null
    // engine, so the pointer has to be tested as well as the HRESULT.
    HRESULT(STDMETHODCALLTYPE* TryCreateFromLanguage)(IOcrEngineStatics*, ILanguage*, IOcrEngine**);
    Placeholder TryCreateFromUserProfileLanguages;
};
struct IOcrEngineStatics : Object<IOcrEngineStatics, IOcrEngineStaticsTable> {
    static constexpr GUID INTERFACE_ID { 0x5BFFA85A, 0x3384, 0x3540,
        { 0x99, 0x40, 0x69, 0x91, 0x20, 0xD4, 0x28, 0xA8 } };
    HRESULT IsLanguageSupported(ILanguage* language, boolean* supported)
    {
        return table->IsLanguageSupported(this, language, supported);
    }
    HRESULT TryCreateFromLanguage(ILanguage* language, IOcrEngine** engine)
    {
        return table->TryCreateFromLanguage(this, language, engine);
    }
};

// ---- The generic instantiations we use ---------------------------------------
// Parameterised interface ids: SHA-1 over the instantiation's signature (the
// unit tests recompute them).

template <> struct GenericIids<UINT32> {
    // The leading 5 of the third group, here 0x584B, marks a name-based SHA-1 id, and the other
    // ids in this section share it. The id follows from the result type, so it cannot be reused
    // for another T. A wrong digit shows up only at run time, when QueryInterface refuses the
    // interface.
    static constexpr GUID async_operation { 0xEF60385F, 0xBE78, 0x584B,
        { 0xAA, 0xEF, 0x78, 0x29, 0xAD, 0xA2, 0xB0, 0xDE } };
    static constexpr GUID completed_handler { 0x9343B6E7, 0xE3D2, 0x5E4A,
        { 0xAB, 0x2D, 0x2B, 0xCE, 0x49, 0x19, 0xA6, 0xA4 } };
};
template <> struct GenericIids<boolean> {
    // boolean is the Windows one-byte type, distinct from C++ bool. IAsyncOperation<bool> would be
    // another instantiation and would find no ids here.
    static constexpr GUID async_operation { 0xCDB5EFB3, 0x5788, 0x509D,
        { 0x9B, 0xE1, 0x71, 0xCC, 0xB8, 0xA3, 0x36, 0x2A } };
    static constexpr GUID completed_handler { 0xC1D3D1A2, 0xAE17, 0x5A5F,
        { 0xB5, 0xA2, 0xBD, 0xCC, 0x88, 0x44, 0x88, 0x9A } };
};
template <> struct GenericIids<IBitmapDecoder*> {
    static constexpr GUID async_operation { 0xAA94D8E9, 0xCAEF, 0x53F6,
        { 0x82, 0x3D, 0x91, 0xB6, 0xE8, 0x34, 0x05, 0x10 } };
    static constexpr GUID completed_handler { 0xBB6514F2, 0x3CFB, 0x566F,
        { 0x82, 0xBC, 0x60, 0xAA, 0xBD, 0x30, 0x2D, 0x53 } };
};
template <> struct GenericIids<ISoftwareBitmap*> {
    static constexpr GUID async_operation { 0xC4A10980, 0x714B, 0x5501,
        { 0x8D, 0xA2, 0xDB, 0xDA, 0xCC, 0xE7, 0x0F, 0x73 } };
    static constexpr GUID completed_handler { 0xB699B653, 0x33ED, 0x5E2D,
        { 0xA7, 0x5F, 0x02, 0xBF, 0x90, 0xE3, 0x26, 0x19 } };
};
template <> struct GenericIids<IOcrResult*> {
    static constexpr GUID async_operation { 0xC7D7118E, 0xAE36, 0x59C0,
        { 0xAC, 0x76, 0x7B, 0xAD, 0xEE, 0x71, 0x1C, 0x8B } };
    static constexpr GUID completed_handler { 0x989C1371, 0x444A, 0x5E7E,
        { 0xB1, 0x97, 0x9E, 0xAA, 0xF9, 0xD2, 0x82, 0x9A } };
};
template <> struct GenericIids<IOcrLine*> {
    // Lines and words are only read from collections, so they define vector_view alone. Asking for
    // the INTERFACE_ID of an IAsyncOperation over one of them does not compile.
    static constexpr GUID vector_view { 0x60C76EAC, 0x8875, 0x5DDB,
        { 0xA1, 0x9B, 0x65, 0xA3, 0x93, 0x62, 0x79, 0xEA } };
};
template <> struct GenericIids<IOcrWord*> {
    static constexpr GUID vector_view { 0x805A60C7, 0xDF4F, 0x527C,
        { 0x86, 0xB2, 0xE2, 0x9E, 0x43, 0x9A, 0x83, 0xD2 } };
};

// ---- Runtime class names -----------------------------------------------------

inline constexpr wchar_t CLASS_LANGUAGE[] = L"Windows.Globalization.Language";
// Kept as an array so that its length is known at compile time. The array size includes the
// terminator: 28 elements for these 27 characters, and an HSTRING is created with the length
// without it.
inline constexpr wchar_t CLASS_OCR_ENGINE[] = L"Windows.Media.Ocr.OcrEngine";
// A stream needs no constructor argument, so plain ActivateInstance is enough to create it. The
// data writer and the language have factories that take arguments, while the decoder and the OCR
// engine are reached through their statics.
inline constexpr wchar_t CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM[] = L"Windows.Storage.Streams.InMemoryRandomAccessStream";
inline constexpr wchar_t CLASS_DATA_WRITER[] = L"Windows.Storage.Streams.DataWriter";
inline constexpr wchar_t CLASS_BITMAP_DECODER[] = L"Windows.Graphics.Imaging.BitmapDecoder";

} // namespace tolvane::winrt::abi

// In combase; mingw-w64 declares it nowhere.
extern "C" HRESULT WINAPI GetRestrictedErrorInfo(tolvane::winrt::abi::IRestrictedErrorInfo** info);
