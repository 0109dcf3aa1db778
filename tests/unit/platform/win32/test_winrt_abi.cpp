// Our Windows Runtime declarations against the published interface ids and
// vtable slots: a wrong slot calls the wrong method at run time, with no
// compiler to notice.

#include "platform/win32/winrt_abi.hpp"

#include <activation.h>
#include <asyncinfo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace abi = tolvane::winrt::abi;

// Both id tests compare ids as text, so a failure prints them readable. The digits come out lower
// case with hyphens and no braces, which is the form of the literals below; an upper-case literal
// would not compare equal.
std::string guid_text(const GUID& id)
{
    // An id takes 36 characters, 32 digits and 4 hyphens, and the terminating null makes 37.
    char text[40];
    // Data1 to Data3 are printed as numbers, so their byte order in memory does not matter, while
    // Data4 is printed byte by byte. The cast makes the first argument match `%lx`; the shorter
    // fields promote to int and suit `%x`.
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
        static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
        id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

constexpr std::size_t slot(std::size_t offset)
{
    // Holds because a table is a row of pointers. With 8-byte pointers a member at offset 48 is in
    // slot 6; with 4-byte pointers the same member is at offset 24, again slot 6.
    return offset / sizeof(void*);
}
// The member may be a nested one, as in `unknown.AddRef`, which is how the slots inherited from
// the embedded base tables are reached.
#define SLOT(table, member) slot(offsetof(table, member))
// A count is one more than the last slot's index: the async operation tables have 9 slots and
// GetResults, their last method, in slot 8.
#define SLOT_COUNT(table) (sizeof(table) / sizeof(void*))

using StoreOperation = abi::IAsyncOperationTable<UINT32>;
using FlushOperation = abi::IAsyncOperationTable<boolean>;
using DecoderOperation = abi::IAsyncOperationTable<abi::IBitmapDecoder*>;
using BitmapOperation = abi::IAsyncOperationTable<abi::ISoftwareBitmap*>;
using RecognizeOperation = abi::IAsyncOperationTable<abi::IOcrResult*>;
using StoreHandler = abi::IAsyncOperationCompletedHandlerTable<UINT32>;
using RecognizeHandler = abi::IAsyncOperationCompletedHandlerTable<abi::IOcrResult*>;
using LineView = abi::IVectorViewTable<abi::IOcrLine*>;
using WordView = abi::IVectorViewTable<abi::IOcrWord*>;

TEST(WinRtAbi, InterfaceIdsAreThePublishedOnes)
{
    // `published` is a plain C string, yet the check below compares characters and not addresses,
    // because guid_text puts a std::string on the other side.
    const struct {
        const char* name;
        GUID declared;
        const char* published;
    } cases[] = {
        { "IActivationFactory", abi::IActivationFactory::INTERFACE_ID, "00000035-0000-0000-c000-000000000046" },
        { "IAsyncInfo", abi::IAsyncInfo::INTERFACE_ID, "00000036-0000-0000-c000-000000000046" },
        { "IRestrictedErrorInfo", abi::IRestrictedErrorInfo::INTERFACE_ID, "82ba7092-4c88-427d-a7bc-16dd93feb67e" },
        { "IOutputStream", abi::IOutputStream::INTERFACE_ID, "905a0fe6-bc53-11df-8c49-001e4fc686da" },
        { "IRandomAccessStream", abi::IRandomAccessStream::INTERFACE_ID, "905a0fe1-bc53-11df-8c49-001e4fc686da" },
        { "IDataWriter", abi::IDataWriter::INTERFACE_ID, "64b89265-d341-4922-b38a-dd4af8808c4e" },
        { "IDataWriterFactory", abi::IDataWriterFactory::INTERFACE_ID, "338c67c2-8b84-4c2b-9c50-7b8767847a1f" },
        { "ISoftwareBitmap", abi::ISoftwareBitmap::INTERFACE_ID, "689e0708-7eef-483f-963f-da938818e073" },
        { "IBitmapDecoder", abi::IBitmapDecoder::INTERFACE_ID, "acef22ba-1d74-4c91-9dfc-9620745233e6" },
        { "IBitmapDecoderStatics", abi::IBitmapDecoderStatics::INTERFACE_ID, "438ccb26-bcef-4e95-bad6-23a822e58d01" },
        { "IBitmapFrameWithSoftwareBitmap", abi::IBitmapFrameWithSoftwareBitmap::INTERFACE_ID,
            "fe287c9a-420c-4963-87ad-691436e08383" },
        { "ILanguage", abi::ILanguage::INTERFACE_ID, "ea79a752-f7c2-4265-b1bd-c4dec4e4f080" },
        { "ILanguageFactory", abi::ILanguageFactory::INTERFACE_ID, "9b0252ac-0c27-44f8-b792-9793fb66c63e" },
        { "IOcrEngineStatics", abi::IOcrEngineStatics::INTERFACE_ID, "5bffa85a-3384-3540-9940-699120d428a8" },
        { "IOcrEngine", abi::IOcrEngine::INTERFACE_ID, "5a14bc41-5b76-3140-b680-8825562683ac" },
        { "IOcrResult", abi::IOcrResult::INTERFACE_ID, "9bd235b2-175b-3d6a-92e2-388c206e2f63" },
        { "IOcrLine", abi::IOcrLine::INTERFACE_ID, "0043a16f-e31f-3a24-899c-d444bd088124" },
        { "IOcrWord", abi::IOcrWord::INTERFACE_ID, "3c2a477a-5cd9-3525-ba2a-23d1e0a68a1d" },
        { "IAsyncOperation<UInt32>", abi::IAsyncOperation<UINT32>::INTERFACE_ID,
            "ef60385f-be78-584b-aaef-7829ada2b0de" },
        { "AsyncOperationCompletedHandler<UInt32>", abi::IAsyncOperationCompletedHandler<UINT32>::INTERFACE_ID,
            "9343b6e7-e3d2-5e4a-ab2d-2bce4919a6a4" },
        { "IAsyncOperation<Boolean>", abi::IAsyncOperation<boolean>::INTERFACE_ID,
            "cdb5efb3-5788-509d-9be1-71ccb8a3362a" },
        { "AsyncOperationCompletedHandler<Boolean>", abi::IAsyncOperationCompletedHandler<boolean>::INTERFACE_ID,
            "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a" },
        { "IAsyncOperation<BitmapDecoder>", abi::IAsyncOperation<abi::IBitmapDecoder*>::INTERFACE_ID,
            "aa94d8e9-caef-53f6-823d-91b6e8340510" },
        { "AsyncOperationCompletedHandler<BitmapDecoder>",
            abi::IAsyncOperationCompletedHandler<abi::IBitmapDecoder*>::INTERFACE_ID,
            "bb6514f2-3cfb-566f-82bc-60aabd302d53" },
        { "IAsyncOperation<SoftwareBitmap>", abi::IAsyncOperation<abi::ISoftwareBitmap*>::INTERFACE_ID,
            "c4a10980-714b-5501-8da2-dbdacce70f73" },
        { "AsyncOperationCompletedHandler<SoftwareBitmap>",
            abi::IAsyncOperationCompletedHandler<abi::ISoftwareBitmap*>::INTERFACE_ID,
            "b699b653-33ed-5e2d-a75f-02bf90e32619" },
        { "IAsyncOperation<OcrResult>", abi::IAsyncOperation<abi::IOcrResult*>::INTERFACE_ID,
            "c7d7118e-ae36-59c0-ac76-7badee711c8b" },
        { "AsyncOperationCompletedHandler<OcrResult>",
            abi::IAsyncOperationCompletedHandler<abi::IOcrResult*>::INTERFACE_ID,
            "989c1371-444a-5e7e-b197-9eaaf9d2829a" },
        { "IVectorView<OcrLine>", abi::IVectorView<abi::IOcrLine*>::INTERFACE_ID,
            "60c76eac-8875-5ddb-a19b-65a3936279ea" },
        { "IVectorView<OcrWord>", abi::IVectorView<abi::IOcrWord*>::INTERFACE_ID,
            "805a60c7-df4f-527c-86b2-e29e439a83d2" },
    };
    for (const auto& c : cases) {
        // Every row is checked by the same line, so the trace is what tells which interface
        // failed. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guid_text(c.declared), c.published);
    }
    // The two we could have taken from mingw-w64's headers agree with them.
    EXPECT_EQ(guid_text(abi::IActivationFactory::INTERFACE_ID), guid_text(__uuidof(::IActivationFactory)));
    // The leading `::` names the system header's interface, not the one of the same name in `abi`;
    // `__uuidof` reads the id attached to that type.
    EXPECT_EQ(guid_text(abi::IAsyncInfo::INTERFACE_ID), guid_text(__uuidof(::IAsyncInfo)));
}

// Slots are counted from 0 across the inherited methods. IUnknown takes 0 to 2 and IInspectable 3
// to 5, so a runtime interface's own methods start at 6. The completion handlers and
// IRestrictedErrorInfo derive from IUnknown directly, so theirs start at 3.
TEST(WinRtAbi, MethodsSitInTheirPublishedSlots)
{
    // `declared` comes from the struct layout alone, so no Windows Runtime object is created or
    // called. A method far down a table also vouches for the number of entries before it:
    // StoreAsync in slot 29 needs 23 entries between the 6 inherited ones and itself.
    const struct {
        const char* method;
        std::size_t declared;
        std::size_t published;
    } cases[] = {
        { "IUnknown::QueryInterface", SLOT(abi::IOcrWordTable, unknown.QueryInterface), 0 },
        { "IUnknown::AddRef", SLOT(abi::IOcrWordTable, unknown.AddRef), 1 },
        { "IUnknown::Release", SLOT(abi::IOcrWordTable, unknown.Release), 2 },
        { "IInspectable::GetIids", SLOT(abi::IOcrWordTable, inspectable.GetIids), 3 },
        { "IActivationFactory::ActivateInstance", SLOT(abi::IActivationFactoryTable, ActivateInstance), 6 },
        { "IAsyncInfo::get_Status", SLOT(abi::IAsyncInfoTable, get_Status), 7 },
        { "IAsyncOperation<UInt32>::put_Completed", SLOT(StoreOperation, put_Completed), 6 },
        { "IAsyncOperation<UInt32>::GetResults", SLOT(StoreOperation, GetResults), 8 },
        { "IAsyncOperation<Boolean>::put_Completed", SLOT(FlushOperation, put_Completed), 6 },
        { "IAsyncOperation<Boolean>::GetResults", SLOT(FlushOperation, GetResults), 8 },
        { "IAsyncOperation<BitmapDecoder>::GetResults", SLOT(DecoderOperation, GetResults), 8 },
        { "IAsyncOperation<SoftwareBitmap>::GetResults", SLOT(BitmapOperation, GetResults), 8 },
        { "IAsyncOperation<OcrResult>::put_Completed", SLOT(RecognizeOperation, put_Completed), 6 },
        { "IAsyncOperation<OcrResult>::GetResults", SLOT(RecognizeOperation, GetResults), 8 },
        { "AsyncOperationCompletedHandler<UInt32>::Invoke", SLOT(StoreHandler, Invoke), 3 },
        { "AsyncOperationCompletedHandler<OcrResult>::Invoke", SLOT(RecognizeHandler, Invoke), 3 },
        { "IVectorView<OcrLine>::GetAt", SLOT(LineView, GetAt), 6 },
        { "IVectorView<OcrLine>::get_Size", SLOT(LineView, get_Size), 7 },
        { "IVectorView<OcrWord>::GetAt", SLOT(WordView, GetAt), 6 },
        { "IVectorView<OcrWord>::get_Size", SLOT(WordView, get_Size), 7 },
        { "IRestrictedErrorInfo::GetErrorDetails", SLOT(abi::IRestrictedErrorInfoTable, GetErrorDetails), 3 },
        { "IRandomAccessStream::Seek", SLOT(abi::IRandomAccessStreamTable, Seek), 11 },
        { "IDataWriterFactory::CreateDataWriter", SLOT(abi::IDataWriterFactoryTable, CreateDataWriter), 6 },
        { "IDataWriter::WriteBytes", SLOT(abi::IDataWriterTable, WriteBytes), 12 },
        { "IDataWriter::StoreAsync", SLOT(abi::IDataWriterTable, StoreAsync), 29 },
        { "IDataWriter::FlushAsync", SLOT(abi::IDataWriterTable, FlushAsync), 30 },
        { "IDataWriter::DetachStream", SLOT(abi::IDataWriterTable, DetachStream), 32 },
        { "IBitmapDecoderStatics::CreateAsync", SLOT(abi::IBitmapDecoderStaticsTable, CreateAsync), 14 },
        { "IBitmapFrameWithSoftwareBitmap::GetSoftwareBitmapAsync",
            SLOT(abi::IBitmapFrameWithSoftwareBitmapTable, GetSoftwareBitmapAsync), 6 },
        { "ISoftwareBitmap::get_PixelWidth", SLOT(abi::ISoftwareBitmapTable, get_PixelWidth), 8 },
        { "ISoftwareBitmap::get_PixelHeight", SLOT(abi::ISoftwareBitmapTable, get_PixelHeight), 9 },
        { "ILanguageFactory::CreateLanguage", SLOT(abi::ILanguageFactoryTable, CreateLanguage), 6 },
        { "IOcrEngineStatics::IsLanguageSupported", SLOT(abi::IOcrEngineStaticsTable, IsLanguageSupported), 8 },
        { "IOcrEngineStatics::TryCreateFromLanguage", SLOT(abi::IOcrEngineStaticsTable, TryCreateFromLanguage), 9 },
        { "IOcrEngine::RecognizeAsync", SLOT(abi::IOcrEngineTable, RecognizeAsync), 6 },
        { "IOcrResult::get_Lines", SLOT(abi::IOcrResultTable, get_Lines), 6 },
        { "IOcrLine::get_Words", SLOT(abi::IOcrLineTable, get_Words), 6 },
        { "IOcrLine::get_Text", SLOT(abi::IOcrLineTable, get_Text), 7 },
        { "IOcrWord::get_BoundingRect", SLOT(abi::IOcrWordTable, get_BoundingRect), 6 },
        { "IOcrWord::get_Text", SLOT(abi::IOcrWordTable, get_Text), 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // One entry dropped early in a table moves all later ones: losing one ahead of WriteBytes
        // would give 11 instead of 12 here, and 28 instead of 29 for StoreAsync.
        EXPECT_EQ(c.declared, c.published);
    }
}

// The whole table, placeholders included: an interface another one is
// obtained from by QueryInterface must not be cut short or padded.
TEST(WinRtAbi, TablesHaveThePublishedNumberOfSlots)
{
    // The counts cover what the slot test cannot see, the entries after the last method it names.
    // In IOcrEngineStatics that is slot 9, but the table must have 11 entries, so one more has to
    // follow. Inherited slots are included: IOcrWord is 6 plus its own 2.
    const struct {
        const char* name;
        std::size_t declared;
        std::size_t published;
    } cases[] = {
        { "IActivationFactory", SLOT_COUNT(abi::IActivationFactoryTable), 7 },
        { "IAsyncInfo", SLOT_COUNT(abi::IAsyncInfoTable), 11 },
        { "IAsyncOperation<UInt32>", SLOT_COUNT(StoreOperation), 9 },
        { "IAsyncOperation<OcrResult>", SLOT_COUNT(RecognizeOperation), 9 },
        { "AsyncOperationCompletedHandler<UInt32>", SLOT_COUNT(StoreHandler), 4 },
        { "IVectorView<OcrLine>", SLOT_COUNT(LineView), 10 },
        { "IRestrictedErrorInfo", SLOT_COUNT(abi::IRestrictedErrorInfoTable), 5 },
        { "IOutputStream", SLOT_COUNT(abi::IOutputStreamTable), 8 },
        { "IRandomAccessStream", SLOT_COUNT(abi::IRandomAccessStreamTable), 15 },
        { "IDataWriter", SLOT_COUNT(abi::IDataWriterTable), 33 },
        { "IDataWriterFactory", SLOT_COUNT(abi::IDataWriterFactoryTable), 7 },
        { "ISoftwareBitmap", SLOT_COUNT(abi::ISoftwareBitmapTable), 20 },
        { "IBitmapDecoder", SLOT_COUNT(abi::IBitmapDecoderTable), 11 },
        { "IBitmapDecoderStatics", SLOT_COUNT(abi::IBitmapDecoderStaticsTable), 16 },
        { "IBitmapFrameWithSoftwareBitmap", SLOT_COUNT(abi::IBitmapFrameWithSoftwareBitmapTable), 9 },
        { "ILanguage", SLOT_COUNT(abi::ILanguageTable), 10 },
        { "ILanguageFactory", SLOT_COUNT(abi::ILanguageFactoryTable), 7 },
        { "IOcrEngineStatics", SLOT_COUNT(abi::IOcrEngineStaticsTable), 11 },
        { "IOcrEngine", SLOT_COUNT(abi::IOcrEngineTable), 8 },
        { "IOcrResult", SLOT_COUNT(abi::IOcrResultTable), 9 },
        { "IOcrLine", SLOT_COUNT(abi::IOcrLineTable), 8 },
        { "IOcrWord", SLOT_COUNT(abi::IOcrWordTable), 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.declared, c.published);
    }
    // A pointer to the struct is the interface pointer itself.
    EXPECT_EQ(sizeof(abi::IOcrEngine), sizeof(void*));
    // Four 32-bit floats. get_BoundingRect writes a whole Rect through the caller's pointer, so
    // both sides have to agree on its size.
    EXPECT_EQ(sizeof(abi::Rect), 16u);
    // The lower-case Windows type is one byte, unlike the four-byte BOOL. It is the result type of
    // the flush operation, whose GetResults writes just that byte.
    EXPECT_EQ(sizeof(boolean), 1u);
    // The status crosses the interface as a 32-bit enumeration, so the declared enum needs the
    // same width.
    EXPECT_EQ(sizeof(abi::AsyncStatus), 4u);
}

// SHA-1 (FIPS 180-4), for the parameterised interface ids below.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message)
{
    // The running state: each block is mixed into these five words, and after the last block they
    // are the digest.
    std::uint32_t h[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    std::vector<std::uint8_t> data = message;
    // Taken from the message before padding, since the padding does not count towards the length.
    // Widening to 64 bits before the multiplication keeps the product from wrapping where size_t
    // has 32 bits.
    const std::uint64_t bit_length = static_cast<std::uint64_t>(message.size()) * 8;
    // The end marker, a single 1 bit and seven 0 bits, is added even when the message already
    // fills its last block.
    data.push_back(0x80);
    // Leaves exactly 8 bytes of the last block for the length. A 3-byte message has 4 bytes with
    // the marker and gets 52 zeros; a 56-byte one has 57, so the zeros run on to 120 and it takes
    // two blocks.
    while (data.size() % 64 != 56)
        data.push_back(0);
    // Most significant byte first: for a 3-byte message, 24 bits, this appends seven zero bytes
    // and then 0x18.
    for (int i = 7; i >= 0; --i)
        data.push_back(static_cast<std::uint8_t>(bit_length >> (i * 8)));
    // `bits` must be 1 to 31, because shifting a 32-bit value by 32 is undefined. The calls below
    // pass 1, 5 and 30.
    auto rotate = [](std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); };
    // The padding made the size a multiple of 64, so a whole block can be read on each pass
    // without a bounds check.
    for (std::size_t block = 0; block < data.size(); block += 64) {
        std::uint32_t w[80];
        // Words are read big-endian whatever the machine's own order. The top byte is widened to
        // unsigned before its shift: as a promoted int, a value of 0x80 or more moved up by 24
        // would reach the sign bit. The other three bytes fit in an int after their shifts.
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(data[block + 4 * i]) << 24 | data[block + 4 * i + 1] << 16
                | data[block + 4 * i + 2] << 8 | data[block + 4 * i + 3];
        // Stretches the 16 message words to 80. Each new word uses only earlier ones, the furthest
        // 16 back, so the loop has to run upwards.
        for (int i = 16; i < 80; ++i)
            w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        // The rounds work on copies because the state from before the block is still needed for
        // the additions after them.
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // Eighty rounds in four groups of twenty, which differ only in how b, c and d are combined
        // and in the constant.
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                // Each bit of b chooses: where it is 1 the bit of c is taken, where it is 0 the
                // bit of d.
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                // A majority vote: a result bit is 1 when at least two of b, c and d have it set.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            // Computed before the shuffle below, since it needs the old values of all five. The
            // sum is meant to wrap at 32 bits, which unsigned arithmetic guarantees.
            const std::uint32_t next = rotate(a, 5) + f + e + k + w[i];
            // The values move along from the back, each read before it is overwritten. Assigning
            // `a` first would lose the value that b has to take over.
            e = d;
            d = c;
            c = rotate(b, 30);
            b = a;
            a = next;
        }
        // Added to the old state, not stored over it, so the digest depends on every block.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> digest {};
    // i / 4 picks the word and i % 4 the byte in it, highest first: i = 5 takes h[1] shifted right
    // by 16, its second byte.
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// The Windows Runtime's rule for an instantiation of a generic interface: a
// name-based (version 5) UUID of its signature in a fixed namespace.
std::string parameterized_iid(const std::string& signature)
{
    std::vector<std::uint8_t> input
        = { 0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0, 0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee };
    // The signature follows the namespace bytes directly, without a separator or a terminating
    // null; one extra byte would change the whole id.
    input.insert(input.end(), signature.begin(), signature.end());
    auto digest = sha1(input);
    // The high half of byte 6 becomes the version, 5, and the low half stays: 0x3c turns into
    // 0x5c. That is why the third group of a derived id starts with a 5.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    // The top two bits of byte 8 become 10, the UUID variant, and the lower six stay: 0xf7 turns
    // into 0xb7. The fourth group therefore starts with 8, 9, a or b.
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    std::string text;
    char hex[3];
    // Only the first 16 of the 20 digest bytes go into the id. Hyphens before bytes 4, 6, 8 and 10
    // give the same 8-4-4-4-12 grouping as guid_text, so the two texts can be compared.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// A second, independent check of the generic instantiations: their ids are computed here and not
// compared with literals, so a mistake copied into both the header and the table above would still
// show.
TEST(WinRtAbi, ParameterizedIdsFollowFromTheirSignatures)
{
    // The generic interfaces' own ids. They are hashed as text, so the braces and the lower-case
    // digits are part of the input.
    const std::string operation = "{9fc2b0bb-e446-44e2-aa61-9cab8f636af2}";
    const std::string handler = "{fcdcf02c-e5d8-4478-915a-4d90b74b83a5}";
    const std::string vector_view = "{bbe1fa4c-b0e3-4583-baef-1f1b2e483e56}";
    // A class stands in a signature as its name plus the id of its default interface, for example
    // `rc(Windows.Media.Ocr.OcrWord;{3c2a477a-...})`. A wrong id for IOcrWord would thus also
    // break the derived id of its vector view.
    auto runtime_class = [](const char* name, const GUID& default_interface) {
        return std::string("rc(") + name + ";{" + guid_text(default_interface) + "})";
    };
    const std::string decoder
        = runtime_class("Windows.Graphics.Imaging.BitmapDecoder", abi::IBitmapDecoder::INTERFACE_ID);
    const std::string bitmap
        = runtime_class("Windows.Graphics.Imaging.SoftwareBitmap", abi::ISoftwareBitmap::INTERFACE_ID);
    const std::string result = runtime_class("Windows.Media.Ocr.OcrResult", abi::IOcrResult::INTERFACE_ID);
    const std::string line = runtime_class("Windows.Media.Ocr.OcrLine", abi::IOcrLine::INTERFACE_ID);
    const std::string word = runtime_class("Windows.Media.Ocr.OcrWord", abi::IOcrWord::INTERFACE_ID);

    // Published check vector of the rule itself.
    EXPECT_EQ(parameterized_iid("pinterface(" + vector_view + ";string)"), "2f13c006-a03a-5f69-b090-75a43e33423e");

    // `u4` and `b1` are the signature codes for UInt32 and Boolean; the other arguments are the
    // class signatures built above.
    const struct {
        std::string generic;
        std::string argument;
        GUID declared;
    } cases[] = {
        { operation, "u4", abi::IAsyncOperation<UINT32>::INTERFACE_ID },
        { handler, "u4", abi::IAsyncOperationCompletedHandler<UINT32>::INTERFACE_ID },
        { operation, "b1", abi::IAsyncOperation<boolean>::INTERFACE_ID },
        { handler, "b1", abi::IAsyncOperationCompletedHandler<boolean>::INTERFACE_ID },
        { operation, decoder, abi::IAsyncOperation<abi::IBitmapDecoder*>::INTERFACE_ID },
        { handler, decoder, abi::IAsyncOperationCompletedHandler<abi::IBitmapDecoder*>::INTERFACE_ID },
        { operation, bitmap, abi::IAsyncOperation<abi::ISoftwareBitmap*>::INTERFACE_ID },
        { handler, bitmap, abi::IAsyncOperationCompletedHandler<abi::ISoftwareBitmap*>::INTERFACE_ID },
        { operation, result, abi::IAsyncOperation<abi::IOcrResult*>::INTERFACE_ID },
        { handler, result, abi::IAsyncOperationCompletedHandler<abi::IOcrResult*>::INTERFACE_ID },
        { vector_view, line, abi::IVectorView<abi::IOcrLine*>::INTERFACE_ID },
        { vector_view, word, abi::IVectorView<abi::IOcrWord*>::INTERFACE_ID },
    };
    for (const auto& c : cases) {
        // For the first row this gives `pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};u4)`.
        const std::string signature = "pinterface(" + c.generic + ";" + c.argument + ")";
        SCOPED_TRACE(signature);
        EXPECT_EQ(guid_text(c.declared), parameterized_iid(signature));
    }
}

} // namespace
