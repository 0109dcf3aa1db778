// Stands in for a downloaded installer: appends one line saying how it was
// started to the file named by TOLVANE_FAKE_INSTALLER_REPORT (when it started,
// its process id, argument count, working directory and whether standard
// error is open),
// then stays running for TOLVANE_FAKE_INSTALLER_STAY_MS milliseconds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char**)
{
    const char* report = std::getenv("TOLVANE_FAKE_INSTALLER_REPORT");
    if (!report)
        return 2;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '?';
    auto now
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::string line = "ms=" + std::to_string(now.count()) + " pid=" + std::to_string(getpid()) + " argc="
        + std::to_string(argc) + " cwd=" + cwd + " stderr=" + (fcntl(2, F_GETFD) != -1 ? "open" : "closed") + "\n";
    if (FILE* file = std::fopen(report, "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
    if (const char* stay = std::getenv("TOLVANE_FAKE_INSTALLER_STAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(stay)));
    return 0;
}
