// Runs one installer download (without the launch) with the limits given on
// the command line, so the tests can see a stalled server fail in seconds.
// Usage: tolvane-download-probe URL HEAD_LIMIT_MS BODY_STALL_MS
// Prints the installer's path and exits 0, or prints the error and exits 1.

#include "config/application_config.hpp"
#include "update/installer_facility.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    using namespace tolvane;
    if (argc != 4) {
        std::fputs("usage: tolvane-download-probe URL HEAD_LIMIT_MS BODY_STALL_MS\n", stderr);
        return 2;
    }
    auto config = build_application_config();
    auto facility = make_installer_facility();
    if (!config || !facility)
        return 2;
    DownloadLimits limits { std::chrono::milliseconds(std::atoll(argv[2])),
        std::chrono::milliseconds(std::atoll(argv[3])) };
    auto file = facility->download_installer(*config, argv[1], limits);
    if (!file) {
        std::fprintf(stderr, "%s\n", file.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", (*file)->path().c_str());
    return 0;
}
