// Writes a PNG of known text for the OCR end-to-end tests:
//
//   tolvane-ocr-render OUT.png WIDTH HEIGHT light|dark PX X Y TEXT [PX X Y TEXT]...
//
// Each text is one line drawn in Noto Sans CJK JP at PX pixels with its
// top-left corner at (X, Y).

#include "bench/ocr_text_image.hpp"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using namespace tolvane::bench;
    if (argc < 9 || (argc - 5) % 4 != 0) {
        std::cerr << "usage: tolvane-ocr-render OUT.png WIDTH HEIGHT light|dark PX X Y TEXT [PX X Y TEXT]...\n";
        return 2;
    }
    bool dark = std::string(argv[4]) == "dark";
    PageSpec page;
    page.width = std::atoi(argv[2]);
    page.height = std::atoi(argv[3]);
    page.background = dark ? Colour { 0.13, 0.14, 0.16 } : Colour { 1, 1, 1 };
    for (int i = 5; i + 3 < argc; i += 4)
        page.texts.push_back({ argv[i + 3], "Noto Sans CJK JP", std::atoi(argv[i]), std::atoi(argv[i + 1]),
                               std::atoi(argv[i + 2]), dark ? Colour { 0.9, 0.9, 0.9 } : Colour { 0, 0, 0 } });
    try {
        auto png = render_page_png(page);
        std::ofstream(argv[1], std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
