/*
 * Turns encoded image bytes into a decoded OS bitmap by filling an in-memory stream through a data
 * writer, rewinding it and handing it to the bitmap decoder. The asynchronous calls are waited for
 * one after another, so the calling thread blocks until the bitmap is ready or a step fails.
 * Objects go into one LoadedBitmap as they are made, and an early return releases what it holds so
 * far. Errors leave with the label of the step that failed.
 */
#include "ocr/winrt/ocr_winrt_bitmap.hpp"

#include <limits>

namespace tolvane::winrt {

namespace {

// constinit demands constant initialisation, so these three add no start-up code and no
// initialisation order to respect. get() returns a Result, so a factory that cannot be had shows
// up as an ordinary error.
constinit ActivationFactory<abi::IActivationFactory> stream_factory { abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM };
constinit ActivationFactory<abi::IDataWriterFactory> writer_factory { abi::CLASS_DATA_WRITER };
constinit ActivationFactory<abi::IBitmapDecoderStatics> decoder_statics { abi::CLASS_BITMAP_DECODER };

// Binds the label set once per load. The call operator takes a bare HRESULT; label takes an Error
// that a helper or a wait has already worded.
class StepErrors {
public:
    explicit StepErrors(OcrResultShape labels)
        : m_labels(labels)
    {
    }
    [[nodiscard]] Error operator()(OcrImageStep step, HRESULT code) const
    {
        return label(step, Error(os_error_text(code)));
    }
    [[nodiscard]] Error label(OcrImageStep step, const Error& error) const
    {
        return error.with_context(ocr_image_step_label(step, m_labels));
    }

private:
    OcrResultShape m_labels;
};

// Activation yields only an IInspectable, hence the second query for the stream interface. Errors
// leave unlabelled, because the caller adds the step.
Result<ComPtr<abi::IRandomAccessStream>> create_stream()
{
    auto factory = TRY(stream_factory.get());
    ComPtr<IInspectable> instance;
    if (HRESULT hr = factory->ActivateInstance(instance.GetAddressOf()); FAILED(hr))
        return fail(os_error_text(hr));
    ComPtr<abi::IRandomAccessStream> stream;
    if (HRESULT hr = query(instance.Get(), stream); FAILED(hr))
        return fail(os_error_text(hr));
    return stream;
}

// The writer factory takes an output stream, which is another interface of the same stream object,
// so what the writer stores lands in the stream the decoder reads later.
Result<ComPtr<abi::IDataWriter>> create_writer(abi::IRandomAccessStream* stream)
{
    ComPtr<abi::IOutputStream> output;
    if (HRESULT hr = query(stream, output); FAILED(hr))
        return fail(os_error_text(hr));
    auto factory = TRY(writer_factory.get());
    ComPtr<abi::IDataWriter> writer;
    if (HRESULT hr = factory->CreateDataWriter(output.Get(), writer.GetAddressOf()); FAILED(hr))
        return fail(os_error_text(hr));
    return writer;
}

} // namespace

Result<LoadedBitmap> load_software_bitmap(std::vector<std::uint8_t> image, OcrResultShape labels)
{
    const StepErrors failed(labels);
    LoadedBitmap loaded;

    auto stream = create_stream();
    if (!stream)
        return fail(failed.label(OcrImageStep::Stream, stream.error()));
    loaded.stream = *stream;

    auto writer = create_writer(loaded.stream.Get());
    if (!writer)
        return fail(failed.label(OcrImageStep::Writer, writer.error()));
    loaded.writer = *writer;

    // The whole image in one write; the stream stays in memory.
    if (image.size() > std::numeric_limits<UINT32>::max())
        return fail(failed(OcrImageStep::WriteBytes, E_INVALIDARG));
    // data() of an empty vector may be null, so an empty image passes this byte's address with
    // length 0.
    BYTE no_bytes = 0;
    BYTE* bytes = image.empty() ? &no_bytes : image.data();
    if (HRESULT hr = loaded.writer->WriteBytes(static_cast<UINT32>(image.size()), bytes); FAILED(hr))
        return fail(failed(OcrImageStep::WriteBytes, hr));

    // WriteBytes only fills the writer's own buffer; this operation moves the bytes into the
    // stream.
    ComPtr<abi::IAsyncOperation<UINT32>> store;
    if (HRESULT hr = loaded.writer->StoreAsync(store.GetAddressOf()); FAILED(hr))
        return fail(failed(OcrImageStep::StoreAsync, hr));
    if (auto stored = wait_for(store.Get()); !stored)
        return fail(failed.label(OcrImageStep::StoreAsyncGet, stored.error()));

    ComPtr<abi::IAsyncOperation<boolean>> flush;
    if (HRESULT hr = loaded.writer->FlushAsync(flush.GetAddressOf()); FAILED(hr))
        return fail(failed(OcrImageStep::FlushAsync, hr));
    if (auto flushed = wait_for(flush.Get()); !flushed)
        return fail(failed.label(OcrImageStep::FlushAsyncGet, flushed.error()));

    // Closing the writer would close the stream with it. Whether detaching
    // works changes nothing here: the writer is kept until the bitmap goes.
    ComPtr<abi::IOutputStream> detached;
    (void)loaded.writer->DetachStream(detached.GetAddressOf());

    // Storing left the position behind the last byte: after a 5000-byte image it stands at 5000.
    // The decoder has to start at 0.
    if (HRESULT hr = loaded.stream->Seek(0); FAILED(hr))
        return fail(failed(OcrImageStep::Seek, hr));

    // No decoder id: the decoder tells the format from the bytes.
    auto statics = decoder_statics.get();
    if (!statics)
        return fail(failed.label(OcrImageStep::DecoderCreate, statics.error()));
    ComPtr<abi::IAsyncOperation<abi::IBitmapDecoder*>> create;
    if (HRESULT hr = (*statics)->CreateAsync(loaded.stream.Get(), create.GetAddressOf()); FAILED(hr))
        return fail(failed(OcrImageStep::DecoderCreate, hr));
    auto decoder = wait_for(create.Get());
    if (!decoder)
        return fail(failed.label(OcrImageStep::DecoderCreateGet, decoder.error()));
    loaded.decoder = *decoder;
    // An operation can succeed and still deliver null, which is reported as E_POINTER before the
    // query below would use it.
    if (!loaded.decoder)
        return fail(failed(OcrImageStep::DecoderCreateGet, E_POINTER));

    ComPtr<abi::IBitmapFrameWithSoftwareBitmap> frame;
    if (HRESULT hr = query(loaded.decoder.Get(), frame); FAILED(hr))
        return fail(failed(OcrImageStep::GetBitmap, hr));
    ComPtr<abi::IAsyncOperation<abi::ISoftwareBitmap*>> get_bitmap;
    if (HRESULT hr = frame->GetSoftwareBitmapAsync(get_bitmap.GetAddressOf()); FAILED(hr))
        return fail(failed(OcrImageStep::GetBitmap, hr));
    auto bitmap = wait_for(get_bitmap.Get());
    if (!bitmap)
        return fail(failed.label(OcrImageStep::GetBitmapGet, bitmap.error()));
    loaded.bitmap = *bitmap;
    if (!loaded.bitmap)
        return fail(failed(OcrImageStep::GetBitmapGet, E_POINTER));
    // Members are destroyed in reverse order of declaration: bitmap, decoder, writer, then stream.
    return loaded;
}

} // namespace tolvane::winrt
