// A sample driver installer for the Wine suite: like real ones it tells every window that
// settings changed (SendMessage waits until each top-level window has answered), then leaves
// its proof, C:\vx-proof\NAME.txt with the folder it ran in. Started with arguments it also
// leaves C:\vx-proof\NAME.args.txt with its command line (UTF-16); "--exit N" makes it end
// with N, "--never-end" makes it wait for an answer nobody gives.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

bool WriteProof(const std::wstring &name, const wchar_t *text, DWORD bytes)
{
    CreateDirectoryW(L"C:\\vx-proof", nullptr);
    const HANDLE proof = CreateFileW((L"C:\\vx-proof\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (proof == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(proof, text, bytes, &written, nullptr);
    CloseHandle(proof);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name(self);
    name = name.substr(name.find_last_of(L'\\') + 1);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int exitCode = 0;
    if (argc > 1) {
        const std::wstring line = GetCommandLineW();
        WriteProof(name + L".args.txt", line.c_str(), DWORD(line.size() * sizeof(wchar_t)));
    }
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--never-end")
            Sleep(INFINITE);
        if (std::wstring(argv[i]) == L"--exit" && i + 1 < argc)
            exitCode = _wtoi(argv[i + 1]);
    }
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (!WriteProof(name + L".txt", folder, length * sizeof(wchar_t)))
        return 1;
    return exitCode;
}
