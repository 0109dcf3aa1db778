# The OCR evaluation: ocr_image against the plain tesseract command on
# rendered screen text (Linux only; needs the tesseract command, Pango and
# Cairo).
if(NOT CMAKE_CROSSCOMPILING AND TARGET tolvane_services)
    pkg_check_modules(OCR_EVAL_PANGO REQUIRED IMPORTED_TARGET pangocairo)
    add_executable(ocr_eval ocr_eval.cpp ocr_text_image.cpp ocr_text_image.hpp)
    target_link_libraries(ocr_eval PRIVATE tolvane_services PkgConfig::OCR_EVAL_PANGO)
    tolvane_warnings(ocr_eval)
endif()
