# The Windows OCR engine under Wine. Wine 8 has neither Windows.Media.Ocr nor
# the Windows.Globalization.Language class (nor the storage streams), so
# both commands must fail at the language step with the OS's text, never
# crash or hang; the engine's pieces are tested on their own.

add_executable(wine_ocr test_ocr_winrt.cpp)
target_link_libraries(wine_ocr PRIVATE tolvane_platform GTest::gtest_main)
tolvane_warnings(wine_ocr)
# No window involved: the headless runner and the build's own prefix.
add_test(NAME wine_ocr COMMAND wine_ocr --gtest_brief=1)
set_tests_properties(wine_ocr PROPERTIES TIMEOUT 300)

# tolvane-cmd COMMAND JSON must fail with exactly EXPECTED, as a page sees it.
function(tolvane_ocr_cmd_test name expected command json)
    add_test(NAME ${name}
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ocr_cmd_expect.sh" "${expected}"
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tolvane-cmd> ${command} "${json}")
    # A hang is a failure, not a slow pass.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

set(_png "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZkDkAm34L9XKwuTwAAAAASUVORK5CYII=")
set(_class_not_registered "0x80040154")

tolvane_ocr_cmd_test(wine_cmd_ocr_image_default_language
    "Windows OCR: CreateLanguage(ja): ${_class_not_registered}" ocr_image "{\"dataUrl\":\"${_png}\"}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_detail_default_language
    "CreateLanguage(ja): ${_class_not_registered}" ocr_image_detail "{\"dataUrl\":\"${_png}\"}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_null_language
    "Windows OCR: CreateLanguage(ja): ${_class_not_registered}" ocr_image "{\"dataUrl\":\"${_png}\",\"lang\":null}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_detail_empty_language
    "CreateLanguage(): ${_class_not_registered}" ocr_image_detail "{\"dataUrl\":\"${_png}\",\"lang\":\"\"}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_given_language
    "Windows OCR: CreateLanguage(en-US): ${_class_not_registered}" ocr_image "{\"dataUrl\":\"${_png}\",\"lang\":\"en-US\"}")
# The language comes before the image: bytes that are no image still fail
# at the language.
tolvane_ocr_cmd_test(wine_cmd_ocr_image_language_before_image
    "Windows OCR: CreateLanguage(ja): ${_class_not_registered}" ocr_image
    "{\"dataUrl\":\"data:image/png;base64,bm90IGFuIGltYWdl\"}")
# Data URL errors come first and reach the page without the engine's prefix.
tolvane_ocr_cmd_test(wine_cmd_ocr_image_prefix_case
    "expected data URL with prefix data:image/png;base64," ocr_image "{\"dataUrl\":\"data:image/PNG;base64,AAAA\"}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_detail_other_type
    "expected data URL with prefix data:image/png;base64," ocr_image_detail
    "{\"dataUrl\":\"data:image/jpeg;base64,AAAA\"}")
tolvane_ocr_cmd_test(wine_cmd_ocr_image_base64_padding
    "base64 decode: Invalid padding" ocr_image "{\"dataUrl\":\"data:image/png;base64,QUJ\"}")
