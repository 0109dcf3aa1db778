# The Windows OCR engine under Wine. Wine 8 has neither Windows.Media.Ocr nor
# the Windows.Globalization.Language class (nor the storage streams), so
# both commands must fail at the language step with the OS's text, never
# crash or hang; the engine's pieces are tested on their own.

add_executable(wine_ocr test_ocr_winrt.cpp)
target_link_libraries(wine_ocr PRIVATE tolvane_services GTest::gtest_main)
tolvane_warnings(wine_ocr)
# No window involved: the headless runner and the build's own prefix.
add_test(NAME wine_ocr COMMAND wine_ocr --gtest_brief=1)
set_tests_properties(wine_ocr PROPERTIES TIMEOUT 300)

# tolvane-cmd COMMAND JSON must fail with exactly EXPECTED, as a page sees it.
function(tolvane_ocr_cmd_test name expected command json)
    add_test(NAME ${name}
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ocr_cmd_expect.sh" --fails-with "${expected}"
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

# The engine's whole call path against scripted runtime classes: a DLL that
# Wine loads once the test has registered its classes, in a prefix of its own
# (the tests above need the classes missing).
set(TOLVANE_OCR_FAKE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix-ocr-fake")
add_library(fake_winrt_ocr SHARED fake_winrt_ocr.cpp)
set_target_properties(fake_winrt_ocr PROPERTIES PREFIX "")
target_include_directories(fake_winrt_ocr PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(fake_winrt_ocr PRIVATE runtimeobject)
tolvane_warnings(fake_winrt_ocr)

add_executable(wine_ocr_fake test_ocr_winrt_fake.cpp)
target_link_libraries(wine_ocr_fake PRIVATE tolvane_services GTest::gtest_main)
tolvane_warnings(wine_ocr_fake)
add_dependencies(wine_ocr_fake fake_winrt_ocr)
add_test(NAME wine_ocr_fake COMMAND "${PROJECT_SOURCE_DIR}/scripts/wine-run" "${TOLVANE_OCR_FAKE_PREFIX}"
                                    $<TARGET_FILE:wine_ocr_fake> --gtest_brief=1)
set_tests_properties(wine_ocr_fake PROPERTIES TIMEOUT 300 FIXTURES_SETUP ocr_fake_classes RESOURCE_LOCK ocr_fake_prefix)

# The same through tolvane-cmd: what a page receives.
function(tolvane_ocr_fake_cmd_test name mode expected command json)
    add_test(NAME ${name}
             COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ocr_cmd_expect.sh" ${mode} "${expected}"
                     "${PROJECT_SOURCE_DIR}/scripts/wine-run" "${TOLVANE_OCR_FAKE_PREFIX}"
                     $<TARGET_FILE:tolvane-cmd> ${command} "${json}")
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED ocr_fake_classes
                                            RESOURCE_LOCK ocr_fake_prefix)
endfunction()

tolvane_ocr_fake_cmd_test(wine_cmd_ocr_image_fake_engine --prints
    "\"日本語 テキスト\\n\\n3x2 😀 �\"" ocr_image "{\"dataUrl\":\"${_png}\"}")
tolvane_ocr_fake_cmd_test(wine_cmd_ocr_image_detail_fake_engine --prints
    "{\"text\":\"日本語 テキスト\\n\\n3x2 😀 �\",\"lines\":[{\"text\":\"日本語 テキスト\",\"x\":10.5,\"y\":18,\"w\":59.5,\"h\":16,\"words\":[{\"text\":\"日本語\",\"x\":10.5,\"y\":20,\"w\":30,\"h\":12},{\"text\":\"テキスト\",\"x\":50,\"y\":18,\"w\":20,\"h\":16}]},{\"text\":\"3x2 😀 �\",\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"words\":[{\"text\":\"x\",\"x\":1,\"y\":2,\"w\":3,\"h\":4}]}]}"
    ocr_image_detail "{\"dataUrl\":\"${_png}\",\"lang\":\"en-US\"}")
tolvane_ocr_fake_cmd_test(wine_cmd_ocr_image_fake_missing_language --fails-with
    "Windows OCR: OCR 言語 \"fr\" がこの Windows で利用できません。\"設定 > 時刻と言語 > 言語と地域\" から \"日本語\" を追加するか、別の言語を指定してください。"
    ocr_image "{\"dataUrl\":\"${_png}\",\"lang\":\"fr\"}")
tolvane_ocr_fake_cmd_test(wine_cmd_ocr_image_detail_fake_missing_language --fails-with
    "OCR 言語 \"fr\" は利用できません" ocr_image_detail "{\"dataUrl\":\"${_png}\",\"lang\":\"fr\"}")
