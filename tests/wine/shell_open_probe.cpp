// Registered by the shell test as the handler of tel: addresses: writes the
// address it was given to the file named by TOLVANE_SHELL_OPEN_PROBE (known
// only through the inherited environment), under a temporary name first so
// the test never reads half a file.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t target[MAX_PATH * 2] {};
    if (argc != 2 || GetEnvironmentVariableW(L"TOLVANE_SHELL_OPEN_PROBE", target, MAX_PATH * 2) == 0)
        return 2;
    const std::wstring partial = std::wstring(target) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"w");
    if (!file)
        return 3;
    std::fputws(argv[1], file);
    std::fclose(file);
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
