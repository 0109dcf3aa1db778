# Helper of the OCR end-to-end tests: renders known Japanese text into PNG
# files with Pango and Cairo (the same renderer as the OCR evaluation).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOLVANE_TEST_PANGO REQUIRED IMPORTED_TARGET pangocairo)

add_executable(tolvane-ocr-render
    ${CMAKE_CURRENT_LIST_DIR}/ocr/render_text.cpp
    ${PROJECT_SOURCE_DIR}/bench/ocr_text_image.cpp
    ${PROJECT_SOURCE_DIR}/bench/ocr_text_image.hpp
)
target_include_directories(tolvane-ocr-render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tolvane-ocr-render PRIVATE PkgConfig::TOLVANE_TEST_PANGO)
tolvane_warnings(tolvane-ocr-render)
