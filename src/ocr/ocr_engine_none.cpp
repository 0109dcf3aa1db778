#include "ocr/ocr_engine.hpp"

namespace tolvane {

// No engine in this build yet: the OCR commands read their arguments and
// answer that they are not available.
std::shared_ptr<OcrEngine> make_ocr_engine()
{
    return nullptr;
}

} // namespace tolvane
