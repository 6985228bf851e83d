// A sample driver installer for the Wine suite: like real ones it tells every window that
// settings changed (SendMessage waits until each top-level window has answered), then leaves
// its proof, C:\vx-proof\NAME.txt with the folder it ran in.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name(self);
    name = name.substr(name.find_last_of(L'\\') + 1);
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    CreateDirectoryW(L"C:\\vx-proof", nullptr);
    const HANDLE proof = CreateFileW((L"C:\\vx-proof\\" + name + L".txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (proof == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(proof, folder, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(proof);
    return 0;
}
