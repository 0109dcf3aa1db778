# The installer download's proxy and redirect rules.
tolvane_add_fuzzer(fuzz_download_rules fuzz_download_rules.cpp)
