// The real Win32 layer against the system it runs on (Wine in CI): the registry operations with
// their log lines, shell links with names beyond ASCII read back through the shell, a held file
// that nobody can change, an unsigned program refused by RunElevated, a program started elevated
// in its own folder, and a wait that a program broadcasting to every window cannot hang. Plain
// C++ and the Windows API; prints one line per failed check and ends with 1 when any failed.
//   wine_layer_test.exe                   run the checks
//   wine_layer_test.exe --child FILE      write its working folder into FILE (the elevated start's proof) and end
//   wine_layer_test.exe --broadcast FILE  tell every window that settings changed, then write FILE
//   wine_layer_test.exe --exit CODE       end with CODE
#include "install/win/CWin32System.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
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

std::wstring Wide(const std::string &utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], int(wide.size()))));
    return wide;
}

std::string Utf8(const std::wstring &wide)
{
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], int(utf8.size()),
                                           nullptr, nullptr)));
    return utf8;
}

struct LinkContent
{
    std::string target;      // from the link's item list, as the shell resolves it
    std::string rawTarget;   // from its location data
    std::string icon;
    int iconIndex = -1;
};

// What the shell reads from a saved link.
bool LoadLink(const std::string &link, LinkContent *content)
{
    IShellLinkW *shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shellLink))))
        return false;
    IPersistFile *file = nullptr;
    wchar_t target[MAX_PATH] = {};
    wchar_t rawTarget[MAX_PATH] = {};
    wchar_t icon[MAX_PATH] = {};
    PIDLIST_ABSOLUTE items = nullptr;
    bool loaded = SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
                  && SUCCEEDED(file->Load(Wide(link).c_str(), STGM_READ))
                  && SUCCEEDED(shellLink->GetPath(rawTarget, MAX_PATH, nullptr, SLGP_RAWPATH))
                  && SUCCEEDED(shellLink->GetIDList(&items)) && SHGetPathFromIDListW(items, target)
                  && SUCCEEDED(shellLink->GetIconLocation(icon, MAX_PATH, &content->iconIndex));
    CoTaskMemFree(items);
    if (file)
        file->Release();
    shellLink->Release();
    content->target = Utf8(target);
    content->rawTarget = Utf8(rawTarget);
    content->icon = Utf8(icon);
    return loaded;
}

struct ShortcutCase
{
    const char *what;
    std::string name;
    int iconIndex;
};

// Names and folders in any script: the link is saved under its own name and points where it
// should.
void Shortcuts(CWin32System &system, const std::string &self)
{
    const std::string desktop = system.DesktopFolder();
    Check(!desktop.empty(), "a desktop folder");
    CreateDirectoryW(Wide(desktop).c_str(), nullptr);
    const std::string folder = desktop + "/Sölvane Ünïcode 設定";
    const std::string target = folder + "/Müller Sölvane.exe";
    CreateDirectoryW(Wide(folder).c_str(), nullptr);
    Check(CopyFileW(Wide(self).c_str(), Wide(target).c_str(), FALSE) != 0, "the target is copied");
    const std::string windowsTarget = folder + "\\Müller Sölvane.exe";
    const ShortcutCase cases[] = {
        {"non-ASCII name and target", "Müller Sölvane", 11},
        {"Greek and CJK name", "Κέστρελ 設定", 0},
        {"no icon", "Kestrel", -1},
    };
    for (const ShortcutCase &c : cases) {
        const std::string link = desktop + "/" + c.name + ".lnk";
        Check(system.SaveShortcut(link, target, c.iconIndex), std::string(c.what) + ": saved");
        LinkContent content;
        Check(LoadLink(link, &content), std::string(c.what) + ": the shell reads " + link);
        std::string expectedTarget = target;
        for (char &ch : expectedTarget)
            if (ch == '/')
                ch = '\\';
        Check(_wcsicmp(Wide(content.target).c_str(), Wide(expectedTarget).c_str()) == 0,
              std::string(c.what) + ": target " + content.target + " (raw " + content.rawTarget + ")");
        if (c.iconIndex >= 0)
            Check(_wcsicmp(Wide(content.icon).c_str(), Wide(expectedTarget).c_str()) == 0
                      && content.iconIndex == c.iconIndex,
                  std::string(c.what) + ": icon " + content.icon + "," + std::to_string(content.iconIndex));
        else
            Check(content.icon.empty(), std::string(c.what) + ": no icon, found " + content.icon);
        DeleteFileW(Wide(link).c_str());
    }
    Check(!system.SaveShortcut(desktop + "/No Such Folder/Kestrel.lnk", target, 0),
          "a link in a missing folder is reported as not saved");
    DeleteFileW(Wide(target).c_str());
    RemoveDirectoryW(Wide(folder).c_str());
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
    CWinSystem::FileHandle held = 0;
    Check(system.HoldFile(copy, &held), "the copy is held");
    const HANDLE writer = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    Check(writer == INVALID_HANDLE_VALUE, "a held file cannot be opened for writing");
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    Check(!DeleteFileA(copy.c_str()), "a held file cannot be deleted");
    Check(!MoveFileA(copy.c_str(), (copy + ".moved").c_str()), "a held file cannot be renamed");
    CWinSystem::FileHandle second = 0;
    Check(system.HoldFile(copy, &second), "a held file can be held for reading again");
    system.ReleaseFile(second);
    system.ReleaseFile(held);
    const HANDLE open = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(open != INVALID_HANDLE_VALUE, "a released file can be written");
    Check(!system.HoldFile(copy, &held), "a file open for writing elsewhere cannot be held");
    CloseHandle(open);
    unsigned long exitCode = 0;
    Check(system.RunElevated(copy, "--child \"" + proof + "\"", CWinSystem::NoTimeLimit, &exitCode) == CWinSystem::NotTrusted,
          "an unsigned program is not started");
    Check(!Exists(proof), "the unsigned program did not run");
    // The launch itself, without the check: "runas" starts it while it is held, as RunElevated
    // holds it, and the call waits for its end.
    Check(system.HoldFile(copy, &held), "the copy is held again");
    Check(system.LaunchElevatedAndWait(copy, "--child \"" + proof + "\"", CWinSystem::NoTimeLimit, &exitCode) == CWinSystem::Ended, "runas starts a held program");
    Check(exitCode == 0, "its exit code 0 is passed on");
    system.ReleaseFile(held);
    Check(Exists(proof), "the started program ran to its end before the call returned");
    const std::string workingFolder = ReadText(proof);
    Check(_stricmp(workingFolder.c_str(), folder.c_str()) == 0,
          "the program runs in its own folder, not in " + workingFolder);
    DeleteFileA(proof.c_str());

    // A program that tells every top-level window that settings changed waits until each has
    // answered; this program has one.
    const HWND window = CreateWindowExW(0, L"STATIC", L"waiting", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    Check(window != nullptr, "a top-level window");
    Check(system.LaunchElevatedAndWait(copy, "--broadcast \"" + proof + "\"", CWinSystem::NoTimeLimit, &exitCode) == CWinSystem::Ended,
          "the broadcasting program starts");
    Check(ReadText(proof) == "answered", "the broadcast was answered during the wait");
    DestroyWindow(window);
    DeleteFileA(proof.c_str());
    Check(system.LaunchElevatedAndWait(copy, "--exit 3010", CWinSystem::NoTimeLimit, &exitCode) == CWinSystem::Ended && exitCode == 3010,
          "the exit code of a program that asks for a restart is passed on");
    // An installer that waits for an answer nobody gives is stopped at the time limit, and then
    // no longer holds its file.
    Check(system.LaunchElevatedAndWait(copy, "--never-ends \"" + proof + "\"", 3000, &exitCode)
              == CWinSystem::StoppedAtTimeLimit,
          "a program that never ends is stopped at the time limit");
    Check(ReadText(proof) == "started", "the program that never ends had started");
    DeleteFileA(proof.c_str());
    Check(DeleteFileA(copy.c_str()), "the stopped program's file can be deleted");
    RemoveDirectoryA(folder.c_str());
    Check(system.LaunchElevatedAndWait(self + ".missing", "", CWinSystem::NoTimeLimit, &exitCode) == CWinSystem::NotLaunched, "a missing program cannot start");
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

// The extended-length form of a path written with backslashes, by hand.
std::wstring Extended(const std::string &path)
{
    std::wstring wide = L"\\\\?\\" + Wide(path);
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

bool ExistsLong(const std::string &path)
{
    return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::string DeepName = "C:/deep-layer/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
const std::string DeepLinkFolder = "C:/deep-links/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');

// Paths of more than 259 characters, as the staging folder beside a deep install folder holds
// them, reached by each file call of the layer. The same folder spelled with ".", "..", a doubled
// separator and forward slashes is found too: the long form is taken literally (Wine refuses
// such parts in it, as Windows does), so the layer resolves them first. The folder made here
// through the long form, and a link planted in a deep folder from the Unix side (wine_layer.sh:
// DeepLinkFolder/planted -> C:\link-target), are checked again from the Unix side afterwards.
// Wine 8 takes plain paths past 259 characters as well, so here only the spelling can fail;
// the length limit itself is real Windows'.
void LongPaths(CWin32System &system)
{
    Check(DeepName.size() == 316, "the deep folder's path has 316 characters");
    std::string made = "C:/deep-layer";
    CreateDirectoryW(Extended(made).c_str(), nullptr);
    for (const char letter : {'a', 'b', 'c'}) {
        made += "/" + std::string(100, letter);
        CreateDirectoryW(Extended(made).c_str(), nullptr);
    }
    Check(ExistsLong(DeepName), "a folder of 316 characters made through the long form");
    const CWinSystem::PathFacts folder = system.Inspect(DeepName);
    Check(folder.exists && folder.isFolder && !folder.isLink, "a deep folder: " + Facts(folder));
    const std::string roundabout = "C:\\deep-layer/" + std::string(100, 'a') + "/./" + std::string(100, 'b') + "//"
                                   + std::string(100, 'c') + "/../" + std::string(100, 'c');
    const CWinSystem::PathFacts same = system.Inspect(roundabout);
    Check(same.exists && same.isFolder && !same.isLink, "the deep folder spelled with . and ..: " + Facts(same));
    std::string error;
    Check(system.ApplyAccessList(DeepName, system.AccessListFor(CWinSystem::SharedProgramFolder), &error),
          "an access list applied to a deep folder: " + error);

    const std::string library = DeepName + "/Qt5Core.dll";
    const HANDLE written = CreateFileW(Extended(library).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD count = 0;
    Check(written != INVALID_HANDLE_VALUE && WriteFile(written, "old core", 8, &count, nullptr) && count == 8,
          "a deep file written");
    CloseHandle(written);
    Check(!system.InUse(library), "a deep file nobody holds is not in use");
    // As a running program holds a library it loaded: others may read it and rename it.
    const HANDLE loaded = CreateFileW(Extended(library).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    Check(loaded != INVALID_HANDLE_VALUE, "the deep file held open");
    Check(system.InUse(library), "a deep file held open is in use");
    const std::string aside = DeepName + "/Qt.zip.backup/Qt5Core.dll";
    CreateDirectoryW(Extended(DeepName + "/Qt.zip.backup").c_str(), nullptr);
    Check(system.MoveAsideUntilRestart(library, aside, &error), "a held deep file moved aside: " + error);
    CloseHandle(loaded);
    Check(!ExistsLong(library) && ExistsLong(aside), "the deep file is at its place aside");
    HKEY session = nullptr;
    std::vector<wchar_t> pending(65536);
    DWORD size = DWORD(pending.size() * sizeof(wchar_t));
    const bool read = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                    KEY_QUERY_VALUE, &session) == ERROR_SUCCESS
                      && RegQueryValueExW(session, L"PendingFileRenameOperations", nullptr, nullptr,
                                          reinterpret_cast<BYTE *>(pending.data()), &size) == ERROR_SUCCESS;
    RegCloseKey(session);
    const std::wstring pendingText(pending.data(), size / sizeof(wchar_t));
    std::wstring expectedAside = L"\\??\\" + Extended(aside).substr(4);
    Check(read && pendingText.find(expectedAside + L'\0') != std::wstring::npos,
          "the deep file aside is deleted at the next start");

    const std::string planted = DeepLinkFolder + "/planted";
    const CWinSystem::PathFacts link = system.Inspect(planted);
    Check(link.exists && link.isLink && !link.isFolder, "a link planted in a deep folder: " + Facts(link));
    const bool removed = system.RemoveLink(planted);
    std::printf("the deep planted link was %sremoved by RemoveLink\n", removed ? "" : "not ");
    Check(Exists("C:\\link-target\\keep.txt"), "the deep link's target keeps its file");
}

// A name that ends with a dot (made from the Unix side, wine_layer.sh) is reached only through the
// long form, which the layer takes: the plain form drops the dot and names another file.
void TrailingDotName(CWin32System &system)
{
    Check(GetFileAttributesA("C:\\dotted\\x.") == INVALID_FILE_ATTRIBUTES, "the plain form does not reach x.");
    const CWinSystem::PathFacts dotted = system.Inspect("C:/dotted/x.");
    Check(dotted.exists && !dotted.isFolder && !dotted.isLink, "a file named with a trailing dot: " + Facts(dotted));
    CWinSystem::FileHandle held = 0;
    Check(system.HoldFile("C:/dotted/x.", &held), "a file named with a trailing dot is held");
    system.ReleaseFile(held);
}

// A folder made closed from its first moment, also a deep one; one already there is not made
// again, as a staging folder whose name another user took first.
void FolderMaking(CWin32System &system)
{
    const std::string sddl = system.AccessListFor(CWinSystem::SharedProgramFolder);
    std::string error;
    Check(system.MakeFolder("C:/made-closed", sddl, &error), "a folder made with its access list: " + error);
    const CWinSystem::PathFacts made = system.Inspect("C:/made-closed");
    Check(made.exists && made.isFolder && !made.isLink, "the folder made: " + Facts(made));
    error.clear();
    Check(!system.MakeFolder("C:/made-closed", sddl, &error) && !error.empty(),
          "a folder already there is not made again");
    RemoveDirectoryA("C:\\made-closed");
    Check(system.MakeFolder(DeepName + "/made-closed", sddl, &error), "a deep folder made: " + error);
    Check(ExistsLong(DeepName + "/made-closed"), "the deep folder made is there");
    std::vector<std::string> programs;
    error.clear();
    const bool asked = system.ProgramsHolding({"C:/windows/system32/kernel32.dll"}, &programs, &error);
    std::printf("the Restart Manager %s\n",
                asked ? ("named " + std::to_string(programs.size()) + " programs").c_str()
                      : ("could not be asked: " + error).c_str());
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
    if (argc == 3 && std::string(argv[1]) == "--exit")
        return std::atoi(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--never-ends") {
        std::ofstream(argv[2], std::ios::binary) << "started";
        Sleep(INFINITE);
    }
    if (argc == 3 && std::string(argv[1]) == "--broadcast") {
        SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
        std::ofstream(argv[2], std::ios::binary) << "answered";
        return 0;
    }
    wchar_t selfWide[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, selfWide, MAX_PATH);
    const std::string self = Utf8(selfWide);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CWin32System system;
    system.SetLog([](const std::string &line) { g_log.push_back(line); });
    RegistryOperations(system);
    Shortcuts(system, self);
    Elevation(system, self);
    PathInspection(system);
    LongPaths(system);
    FolderMaking(system);
    TrailingDotName(system);
    std::printf("%s: %d failed\n", g_failures ? "FAILED" : "PASSED", g_failures);
    return g_failures ? 1 : 0;
}
