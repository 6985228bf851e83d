// The real Win32 layer against the system it runs on (Wine in CI): the registry operations with
// their log lines, a shortcut made by the script host from the generated script, an unsigned
// program refused by RunElevated and a program started elevated in its own folder. Plain C++ and the Windows API; prints one line per failed check
// and ends with 1 when any failed.
//   wine_layer_test.exe              run the checks
//   wine_layer_test.exe --child FILE  write its working folder into FILE (the elevated start's proof) and end
#include "install/win/CWin32System.h"
#include "install/win/ShortcutScript.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int g_failures = 0;
std::vector<std::string> g_log;

void Check(bool ok, const std::string &what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

void CheckLog(const std::vector<std::string> &expected, const std::string &what)
{
    Check(g_log == expected, what + ": log lines");
    if (g_log != expected)
        for (const std::string &line : g_log)
            std::printf("  logged: %s\n", line.c_str());
    g_log.clear();
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::string Key = "SOFTWARE\\VxLayerTest";
const std::string NotFoundText = "RegDeleteTree( SOFTWARE\\VxLayerTest\\Missing ): ";

struct RegSetCase
{
    const char *name;
    std::string text;
    std::string line;
};

void RegistryOperations(CWin32System &system)
{
    system.DeleteTree(CWinSystem::CurrentUser, Key);
    std::string out = "untouched";
    Check(system.RegGet(CWinSystem::CurrentUser, Key, "Dir", &out) && out == "untouched", "missing value: true, untouched");
    CheckLog({}, "missing value");

    const RegSetCase cases[] = {
        {"new value", "C:\\Ä \"x\"", "RegSet( " + Key + " ): set to \"C:\\Ä \"x\"\""},
        {"same value", "C:\\Ä \"x\"", "RegSet( \"" + Key + "\" \"C:\\Ä \"x\"\" ): already correct"},
        {"changed value", "D:\\B", "RegSet( " + Key + " ): changed \"C:\\Ä \"x\"\" to \"D:\\B\""},
    };
    for (const RegSetCase &c : cases) {
        system.RegSet(CWinSystem::CurrentUser, Key, "Dir", c.text);
        CheckLog({c.line}, c.name);
        out.clear();
        Check(system.RegGet(CWinSystem::CurrentUser, Key, "Dir", &out) && out == c.text, std::string(c.name) + ": read back");
    }

    HKEY key = nullptr;
    const DWORD four = 4;
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0
              && RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&four), sizeof(four)) == 0,
          "a DWORD value written");
    RegCloseKey(key);
    // A value it cannot read is replaced, not kept.
    system.RegSet(CWinSystem::CurrentUser, Key, "Count", "text");
    CheckLog({"RegSet( " + Key + " ): replaced a value it cannot read (type 4) with \"text\""}, "wrong type");
    out.clear();
    Check(system.RegGet(CWinSystem::CurrentUser, Key, "Count", &out) && out == "text", "wrong type: replaced");

    system.RegSet(CWinSystem::CurrentUser, Key, "Long", std::string(999, 'x'));
    g_log.clear();
    Check(system.RegGet(CWinSystem::CurrentUser, Key, "Long", &out) && out.size() == 999, "999 bytes fit the buffer");
    system.RegSet(CWinSystem::CurrentUser, Key, "Long", std::string(1000, 'y'));
    g_log.clear();
    Check(!system.RegGet(CWinSystem::CurrentUser, Key, "Long", &out) && g_log.size() == 1
              && g_log[0].rfind("RegGetValue( " + Key + " ) : ", 0) == 0,
          "1000 bytes do not fit the buffer");
    g_log.clear();
    const std::wstring stale(1400, L'z');
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == 0
              && RegSetValueExW(key, L"Stale", 0, REG_SZ, reinterpret_cast<const BYTE *>(stale.c_str()),
                                DWORD((stale.size() + 1) * sizeof(wchar_t))) == 0,
          "a value of 1400 characters written");
    RegCloseKey(key);
    system.RegSet(CWinSystem::CurrentUser, Key, "Stale", "\"C:\\Solvane\\Kestrel.exe\" \"%1\"");
    Check(g_log.size() == 1 && g_log[0].rfind("RegSet( " + Key + " ): replaced a value it cannot read (", 0) == 0,
          "too long: replaced, one line");
    g_log.clear();
    out.clear();
    Check(system.RegGet(CWinSystem::CurrentUser, Key, "Stale", &out) && out == "\"C:\\Solvane\\Kestrel.exe\" \"%1\"",
          "too long: the new text read back");
    g_log.clear();

    system.RegDelete(CWinSystem::CurrentUser, Key + "\\Missing");
    Check(g_log.size() == 1 && g_log[0].rfind(NotFoundText, 0) == 0 && g_log[0].size() > NotFoundText.size(),
          "delete of a missing tree: one line with the system's text");
    g_log.clear();
    system.RegDelete(CWinSystem::CurrentUser, Key);
    CheckLog({}, "delete of the test key");
}

void ShortcutFromScript(CWin32System &system, const std::string &self)
{
    const std::string desktop = system.DesktopFolder();
    Check(!desktop.empty(), "a desktop folder");
    CreateDirectoryA(desktop.c_str(), nullptr);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "Temp With Spaces";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string script = folder + "\\CreateShortcut.vbs";
    const std::string link = desktop + "/Say \"Hi\".lnk";
    // The doubled quote keeps the script valid: the script host runs it to its end without error.
    std::ofstream(script, std::ios::binary) << ShortcutScriptText(link, self, 0);
    unsigned long exitCode = 1;
    Check(system.RunAndWait(system.SystemFolder() + "/cscript.exe", ScriptHostCommandLine(script), &exitCode),
          "the script host starts");
    Check(exitCode == 0, "the script with a doubled quote ends with 0");
    DeleteFileA(link.c_str());
    const std::string plain = desktop + "/Kestrel.lnk";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << ShortcutScriptText(plain, self, 11);
    Check(system.RunAndWait(system.SystemFolder() + "/cscript.exe", ScriptHostCommandLine(script), &exitCode)
              && exitCode == 0,
          "the script host runs the second script");
    Check(Exists(plain), "the shortcut " + plain + " exists");
    DeleteFileA(plain.c_str());
    DeleteFileA(script.c_str());
    RemoveDirectoryA(folder.c_str());
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// As the installer does it: a copy of the program in a private temporary folder is started there.
void Elevation(CWin32System &system, const std::string &self)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "Private Copy";
    const std::string copy = folder + "\\child.exe";
    const std::string proof = std::string(temp) + "elevated-child.txt";
    CreateDirectoryA(folder.c_str(), nullptr);
    Check(CopyFileA(self.c_str(), copy.c_str(), FALSE) != 0, "the program is copied");
    DeleteFileA(proof.c_str());
    Check(system.RunElevated(copy, "--child \"" + proof + "\"") == CWinSystem::NotTrusted,
          "an unsigned program is not started");
    Check(!Exists(proof), "the unsigned program did not run");
    // The launch itself, without the check: "runas" starts it and the call waits for its end.
    Check(system.LaunchElevatedAndWait(copy, "--child \"" + proof + "\""), "runas starts a program");
    Check(Exists(proof), "the started program ran to its end before the call returned");
    const std::string workingFolder = ReadText(proof);
    Check(_stricmp(workingFolder.c_str(), folder.c_str()) == 0,
          "the program runs in its own folder, not in " + workingFolder);
    DeleteFileA(proof.c_str());
    DeleteFileA(copy.c_str());
    RemoveDirectoryA(folder.c_str());
    Check(!system.LaunchElevatedAndWait(self + ".missing", ""), "a missing program cannot start");
}

std::string Facts(const CWinSystem::PathFacts &f)
{
    return std::string(f.exists ? "exists" : "missing") + (f.isLink ? " link" : "") + (f.isFolder ? " folder" : "")
           + (f.ownerTrusted ? " trusted-owner" : " foreign-owner") + (f.othersMayChange ? " open" : " closed");
}

// What the layer sees of files, folders and links. The link C:\planted-link was made from the
// Unix side (wine_layer.sh: ln -s to C:\link-target), as Wine shows it: a reparse point.
// Wine runs everything as the administrator and maps no owners, so owner and access list are
// printed, not judged; the stand-in's suite tests those refusals.
void PathInspection(CWin32System &system)
{
    const CWinSystem::PathFacts missing = system.Inspect("C:/no such folder");
    Check(!missing.exists && !missing.isLink && !missing.ownerTrusted, "a missing path: " + Facts(missing));
    CreateDirectoryA("C:\\inspected", nullptr);
    const CWinSystem::PathFacts folder = system.Inspect("C:/inspected");
    Check(folder.exists && folder.isFolder && !folder.isLink, "a folder: " + Facts(folder));
    std::printf("facts of a folder made here: %s\n", Facts(folder).c_str());
    RemoveDirectoryA("C:\\inspected");

    const CWinSystem::PathFacts link = system.Inspect("C:/planted-link");
    Check(link.exists && link.isLink && !link.isFolder, "a planted link: " + Facts(link));
    const CWinSystem::PathFacts inside = system.Inspect("C:/link-target/keep.txt");
    Check(inside.exists && !inside.isLink && !inside.isFolder, "a file: " + Facts(inside));
    // As the installer removes a link: as a file, else as a folder. Windows removes the link
    // itself; Wine 8 removes neither way. Never what it leads to.
    const bool removed = DeleteFileA("C:\\planted-link") || RemoveDirectoryA("C:\\planted-link");
    std::printf("the planted link was %sremoved\n", removed ? "" : "not ");
    Check(Exists("C:\\link-target\\keep.txt"), "the link's target keeps its file");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--child") {
        Sleep(500);
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, folder);
        std::ofstream(argv[2], std::ios::binary) << folder;
        return 0;
    }
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    CWin32System system;
    system.SetLog([](const std::string &line) { g_log.push_back(line); });
    RegistryOperations(system);
    ShortcutFromScript(system, self);
    Elevation(system, self);
    PathInspection(system);
    std::printf("%s: %d failed\n", g_failures ? "FAILED" : "PASSED", g_failures);
    return g_failures ? 1 : 0;
}
