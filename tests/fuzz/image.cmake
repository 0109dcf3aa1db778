# Image pipeline fuzz targets.
tolvane_add_fuzzer(fuzz_base64 ${CMAKE_CURRENT_LIST_DIR}/fuzz_base64.cpp)
tolvane_add_fuzzer(fuzz_png_encode ${CMAKE_CURRENT_LIST_DIR}/fuzz_png_encode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../unit/image/png_reader.cpp)
target_include_directories(fuzz_png_encode PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
