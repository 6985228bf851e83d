#include "app/win/DllSearch.h"

#include <windows.h>

#include <cstdio>
#include <vector>

void RestrictDllSearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
}

const char *ProgramFileVersion()
{
    static char text[64] = {};
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH))
        return text;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<BYTE> block(size ? size : 1);
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    if (size && GetFileVersionInfoW(path, 0, size, block.data())
        && VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&info), &length) && info)
        std::snprintf(text, sizeof text, "file version %lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16,
                      info->dwFileVersionMS & 0xffff, info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xffff);
    return text;
}
