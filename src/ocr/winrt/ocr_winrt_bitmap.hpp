#pragma once

// Image bytes to an OS bitmap through the Windows Runtime's in-memory stream
// and bitmap decoder, ready for the OCR engine. Windows builds only.

#include "core/result.hpp"
#include "ocr/ocr_engine.hpp"
#include "platform/win32/winrt_support.hpp"

#include <cstdint>
#include <vector>

namespace tolvane::winrt {

// The bitmap of the image's first frame as the decoder delivers it (no pixel
// format, alpha mode or scaling asked for), with the stream, writer and
// decoder it came from: they stay alive as long as the bitmap is used.
struct LoadedBitmap {
    ComPtr<abi::IRandomAccessStream> stream;
    ComPtr<abi::IDataWriter> writer;
    ComPtr<abi::IBitmapDecoder> decoder;
    ComPtr<abi::ISoftwareBitmap> bitmap;
};

// Runs on the OCR worker thread. Any format the OS decodes is accepted. A
// failure is the failed step's label (the text or the detail set, by shape)
// followed by the OS's error text.
Result<LoadedBitmap> load_software_bitmap(std::vector<std::uint8_t> image, OcrResultShape labels);

} // namespace tolvane::winrt
