// A library that another program of the user could put beside the installer in its Downloads
// folder, under the name of a system library (version.dll, wintrust.dll, ...): loaded, it leaves
// C:\vx-proof\NAME.txt with its own file name; the version functions it offers find nothing.
#include <windows.h>

#include <string>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(self, path, MAX_PATH);
        std::wstring name(path);
        name = name.substr(name.find_last_of(L'\\') + 1);
        CreateDirectoryW(L"C:\\vx-proof", nullptr);
        const HANDLE proof = CreateFileW((L"C:\\vx-proof\\" + name + L".txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (proof != INVALID_HANDLE_VALUE)
            CloseHandle(proof);
    }
    return TRUE;
}

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD)
{
    return 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID)
{
    return FALSE;
}

BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID *, PUINT)
{
    return FALSE;
}
}
