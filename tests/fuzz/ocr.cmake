# The Linux OCR engine's image decoding (libspng, libtiff, gdk-pixbuf's loaders):
# the bytes a page's data URL carries. The engine's folder is not part of the
# fuzz configuration, so its decoding file is compiled here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOLVANE_FUZZ_OCR_LIBS IMPORTED_TARGET lept spng libtiff-4 gdk-pixbuf-2.0)
if(TOLVANE_FUZZ_OCR_LIBS_FOUND)
    tolvane_add_fuzzer(fuzz_ocr_decode ${CMAKE_CURRENT_LIST_DIR}/fuzz_ocr_decode.cpp
        ${PROJECT_SOURCE_DIR}/src/ocr/tesseract/ocr_tesseract_decode.cpp)
    target_link_libraries(fuzz_ocr_decode PRIVATE PkgConfig::TOLVANE_FUZZ_OCR_LIBS)
endif()
