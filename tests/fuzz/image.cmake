# Image pipeline fuzz targets.
tolvane_add_fuzzer(fuzz_base64 ${CMAKE_CURRENT_LIST_DIR}/fuzz_base64.cpp)
