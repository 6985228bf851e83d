#include "install/win/CWin32System.h"

#include "install/win/ExtendedLengthPath.h"

#include <windows.h>
#include <objbase.h>
#include <restartmanager.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>
#include <wtsapi32.h>

#include <vector>

namespace {

std::wstring Wide(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const wchar_t *wide, int length)
{
    if (length <= 0)
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], size, nullptr, nullptr);
    return utf8;
}

// For the file system's own calls: the extended-length form, which passes the 259 characters
// of a plain path (the staging folder beside a deep install folder does).
std::wstring WidePath(const std::string &path)
{
    return Wide(ExtendedLengthPath(path));
}

// For the shell's calls and the start of a program, which take no \\?\ form (the shell parses
// its paths itself, and a process cannot start in a folder of more than 259 characters): the
// installer writes paths with forward slashes, these calls take backslashes.
std::wstring PlainPath(const std::string &path)
{
    std::wstring wide = Wide(path);
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

std::string ForwardSlashes(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

HKEY Hkey(CWinSystem::RootKey root)
{
    switch (root) {
    case CWinSystem::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case CWinSystem::CurrentUser:
        return HKEY_CURRENT_USER;
    case CWinSystem::Users:
        return HKEY_USERS;
    default:
        return HKEY_CLASSES_ROOT;
    }
}

// COM for the shell's calls on this thread, for as long as the object lives. A thread that has
// it already (Qt's GUI thread has) keeps it as it is.
class ComApartment
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    HRESULT m_result;
};

// Delivers the messages other threads and programs send to this thread's windows until the
// process ends or the time limit (0: none) passes; false then. Posted messages (input, timers)
// stay queued: nothing of the installer runs again in the middle of the wait.
bool WaitAnsweringSentMessages(HANDLE process, unsigned long timeLimitMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
    for (;;) {
        DWORD wait = INFINITE;
        if (timeLimitMs != CWinSystem::NoTimeLimit) {
            const ULONGLONG now = GetTickCount64();
            wait = now >= deadline ? 0 : DWORD(deadline - now);
        }
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &process, wait, QS_SENDMESSAGE, 0);
        if (woke == WAIT_TIMEOUT)
            return false;
        if (woke != WAIT_OBJECT_0 + 1)
            return true;  // ended, or the wait itself failed
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// This user (the process token's), the administrators or the system.
bool IsTrustedSid(PSID sid)
{
    if (!sid || !IsValidSid(sid))
        return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    const bool mine = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
                      && EqualSid(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, sid);
    CloseHandle(token);
    return mine;
}

// Does an entry of the access list let someone untrusted change the object: write or add to
// it, delete it or what it holds, or change its rights or owner? Deny entries are not weighed:
// an allow entry for another user counts even when a deny entry may cancel it.
bool OthersMayChange(PACL dacl)
{
    if (!dacl)
        return true;  // no access list: everyone has every right
    const ACCESS_MASK changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC
                                 | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return true;
        const ACE_HEADER *header = static_cast<ACE_HEADER *>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;  // applies to what is made inside later, not to the object
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        const ACCESS_ALLOWED_ACE *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & changing) && !IsTrustedSid(const_cast<DWORD *>(&allowed->SidStart)))
            return true;
    }
    return false;
}

}  // namespace

long CWin32System::ReadValue(RootKey root, const std::string &key, const std::string &name, std::string *data,
                             unsigned long *type)
{
    // The limit holds for the UTF-8 text: no more UTF-16 units than its bytes are read.
    std::vector<wchar_t> buffer(ValueBufferSize);
    DWORD size = DWORD(buffer.size() * sizeof(wchar_t));
    DWORD valueType = 0;
    const LSTATUS result = RegGetValueW(Hkey(root), Wide(key).c_str(), Wide(name).c_str(), RRF_RT_ANY, &valueType,
                                        buffer.data(), &size);
    if (result != ERROR_SUCCESS)
        return result;
    *type = valueType;
    if (valueType != REG_SZ)
        return ERROR_SUCCESS;
    int units = int(size / sizeof(wchar_t));
    while (units > 0 && buffer[size_t(units - 1)] == L'\0')
        --units;
    const std::string text = Utf8(buffer.data(), units);
    if (text.size() + 1 > ValueBufferSize)
        return ERROR_MORE_DATA;
    *data = text;
    return ERROR_SUCCESS;
}

long CWin32System::CreateKey(RootKey root, const std::string &key, KeyHandle *handle)
{
    HKEY opened = nullptr;
    const LSTATUS result = RegCreateKeyExW(Hkey(root), Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    if (result == ERROR_SUCCESS)
        *handle = reinterpret_cast<KeyHandle>(opened);
    return result;
}

long CWin32System::SetStringValue(KeyHandle handle, const std::string &name, const std::string &text)
{
    const std::wstring data = Wide(text);
    const DWORD bytes = DWORD((data.size() + 1) * sizeof(wchar_t));  // with the terminating zero
    return RegSetValueExW(reinterpret_cast<HKEY>(handle), Wide(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE *>(data.c_str()), bytes);
}

long CWin32System::SetNumberValue(KeyHandle handle, const std::string &name, std::uint32_t number)
{
    const DWORD data = number;
    return RegSetValueExW(reinterpret_cast<HKEY>(handle), Wide(name).c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE *>(&data), sizeof data);
}

void CWin32System::CloseKey(KeyHandle handle)
{
    RegCloseKey(reinterpret_cast<HKEY>(handle));
}

long CWin32System::DeleteTree(RootKey root, const std::string &key)
{
    return RegDeleteTreeW(Hkey(root), Wide(key).c_str());
}

std::string CWin32System::ErrorText(long code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = length ? Utf8(text, int(length)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

void CWin32System::NotifyAssociationsChanged()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// Only reading is shared: nobody can open the file for writing or deleting (renaming is one)
// while it is held, and it cannot be held while someone else has it open for writing.
bool CWin32System::HoldFile(const std::string &path, FileHandle *handle)
{
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    *handle = reinterpret_cast<FileHandle>(file);
    return true;
}

void CWin32System::ReleaseFile(FileHandle handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Any valid Authenticode chain; no window, no revocation lookup over the network. The content
// checked is read through the held handle.
bool CWin32System::VerifySignature(const std::string &program, FileHandle held)
{
    // The path as the start takes it; the content comes through the handle.
    const std::wstring path = PlainPath(program);
    WINTRUST_FILE_INFO file {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    file.hFile = reinterpret_cast<HANDLE>(held);
    WINTRUST_DATA trust {};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return status == ERROR_SUCCESS;
}

CWinSystem::WaitOutcome CWin32System::LaunchElevatedAndWait(const std::string &program, const std::string &parameters,
                                                            unsigned long timeLimitMs, unsigned long *exitCode)
{
    const std::wstring file = PlainPath(program);
    const std::wstring arguments = Wide(parameters);
    // Started in its own folder rather than in ours, which may be the install folder (the
    // installed setup program starts from there): nothing another user put there is found by a
    // relative name.
    const std::wstring folder = file.substr(0, file.find_last_of(L'\\') + 1);
    const ComApartment com;
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // No message box when the start fails (an unattended run has nobody to close it), and the
    // start is complete when the call returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = arguments.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOW;
    // Without a process handle there is nothing to wait for or to ask how it ended.
    if (!ShellExecuteExW(&info) || !info.hProcess)
        return NotLaunched;
    // One that waits for an answer nobody can give (a window in an unattended session) is
    // stopped, so that its files and the run's folder are free again.
    if (!WaitAnsweringSentMessages(info.hProcess, timeLimitMs)) {
        TerminateProcess(info.hProcess, ERROR_TIMEOUT);
        WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hProcess);
        return StoppedAtTimeLimit;
    }
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE;
    CloseHandle(info.hProcess);
    *exitCode = code;
    return ended ? Ended : NotLaunched;
}

// Through the shell's own link object, which takes the paths as UTF-16: any name and folder
// survives, whatever the ANSI code page. The shell takes plain paths only; the link's target
// is in the install folder, which the folder page keeps short.
bool CWin32System::SaveShortcut(const std::string &link, const std::string &target, int iconIndex)
{
    const ComApartment com;
    IShellLinkW *shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shellLink))))
        return false;
    const std::wstring targetPath = PlainPath(target);
    HRESULT result = shellLink->SetPath(targetPath.c_str());
    if (SUCCEEDED(result) && iconIndex >= 0)
        result = shellLink->SetIconLocation(targetPath.c_str(), iconIndex);
    IPersistFile *file = nullptr;
    if (SUCCEEDED(result))
        result = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file));
    if (SUCCEEDED(result)) {
        result = file->Save(PlainPath(link).c_str(), TRUE);
        file->Release();
    }
    shellLink->Release();
    return SUCCEEDED(result);
}

static std::string SharedFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return std::string();
    return ForwardSlashes(Utf8(path, int(wcslen(path))));
}

std::string CWin32System::DesktopFolder()
{
    return SharedFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
}

std::string CWin32System::StartMenuFolder()
{
    return SharedFolder(CSIDL_COMMON_PROGRAMS);
}

std::string CWin32System::HostPath(const std::string &windowsPath)
{
    return windowsPath;
}

// The attributes by path tell a link (Wine reports its links there only, without a reparse
// tag and not through a handle); one handle opened on the path itself (a reparse point is not
// followed) gives the owner and access list of the same object.
CWinSystem::PathFacts CWin32System::Inspect(const std::string &path)
{
    PathFacts facts;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Present but closed to us counts as there and untrusted.
        facts.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return facts;
    }
    facts.exists = true;
    facts.isLink = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    facts.isFolder = !facts.isLink && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const HANDLE handle = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return facts;
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        facts.isLink = true;  // swapped since, or unknown: the worst case
    facts.isFolder = facts.isFolder && !facts.isLink;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
        facts.ownerTrusted = IsTrustedSid(owner);
        facts.othersMayChange = OthersMayChange(dacl);
        LocalFree(descriptor);
    }
    CloseHandle(handle);
    return facts;
}

// The handle is opened on the link itself and checked to be one, so a link swapped for a real
// folder in between is not deleted; the deletion then takes the link, never its target.
bool CWin32System::RemoveLink(const std::string &path)
{
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    FILE_DISPOSITION_INFO disposition {TRUE};
    const bool removed = GetFileInformationByHandle(handle, &info)
                         && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                         && SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(handle);
    return removed;
}

namespace {
// An administrator may take any object as its own, but only with this privilege enabled (it is in
// the elevated token, disabled).
bool EnableTakeOwnership()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool enabled = LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &privileges.Privileges[0].Luid)
                         && AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)
                         && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

// The object of another user becomes owner's first, through a handle opened with the privilege
// alone (WRITE_DAC comes with being the owner).
DWORD TakeOwnership(const std::wstring &path, PSID owner)
{
    if (!owner || !EnableTakeOwnership())
        return ERROR_ACCESS_DENIED;
    const HANDLE handle = CreateFileW(path.c_str(), WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info {};
    DWORD result = ERROR_CANT_ACCESS_FILE;
    if (GetFileInformationByHandle(handle, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        result = SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
    CloseHandle(handle);
    return result;
}
}  // namespace

bool CWin32System::MakeFolder(const std::string &path, const std::string &sddl, std::string *error)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        *error = ErrorText(long(GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(WidePath(path).c_str(), &attributes);
    const DWORD code = GetLastError();
    LocalFree(descriptor);
    if (!made)
        *error = ErrorText(long(code));
    return made;
}

// Through a handle on the object itself (a reparse point is not followed), so a link swapped in
// after the check gets nothing.
bool CWin32System::ApplyAccessList(const std::string &path, const std::string &sddl, std::string *error)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        *error = ErrorText(long(GetLastError()));
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    const auto open = [&path] {
        return CreateFileW(WidePath(path).c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE handle = open();
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED
        && TakeOwnership(WidePath(path), owner) == ERROR_SUCCESS)
        handle = open();
    DWORD result = ERROR_SUCCESS;
    BY_HANDLE_FILE_INFORMATION info {};
    if (handle == INVALID_HANDLE_VALUE)
        result = GetLastError();
    else if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        result = ERROR_CANT_ACCESS_FILE;
    else
        result = SetSecurityInfo(handle, SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
                                     | (owner ? OWNER_SECURITY_INFORMATION : 0),
                                 owner, nullptr, dacl, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    LocalFree(descriptor);
    if (result != ERROR_SUCCESS)
        *error = ErrorText(long(result));
    return result == ERROR_SUCCESS;
}

std::string CWin32System::UserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    std::string sid;
    wchar_t *text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        sid = Utf8(text, int(wcslen(text)));
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Windows lets a running program's file be renamed, not deleted. The pending deletions run in
// the order given: the file, then its folder.
bool CWin32System::InUse(const std::string &path)
{
    const HANDLE alone = CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (alone != INVALID_HANDLE_VALUE) {
        CloseHandle(alone);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// One session for all the files: each session costs, and a running program's mapped image
// holds no handle that a test of the file alone would meet. This program is not among them (it
// may be the installed copy of the installer that updates itself).
bool CWin32System::ProgramsHolding(const std::vector<std::string> &paths, std::vector<std::string> *programs,
                                   std::string *error)
{
    programs->clear();
    if (paths.empty())
        return true;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    DWORD result = RmStartSession(&session, 0, key);
    if (result != ERROR_SUCCESS) {
        *error = ErrorText(long(result));
        return false;
    }
    // The Restart Manager is documented for plain full paths only; it is asked about files of
    // the install folder, which the folder page keeps within the plain length.
    std::vector<std::wstring> wide;
    for (const std::string &path : paths)
        wide.push_back(PlainPath(path));
    std::vector<LPCWSTR> files;
    for (const std::wstring &path : wide)
        files.push_back(path.c_str());
    std::vector<RM_PROCESS_INFO> found;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    result = RmRegisterResources(session, UINT(files.size()), files.data(), 0, nullptr, 0, nullptr);
    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; result == ERROR_SUCCESS || result == ERROR_MORE_DATA; ++attempt) {
        count = UINT(found.size());
        result = RmGetList(session, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
        if (result != ERROR_MORE_DATA || attempt == 3)
            break;
        found.resize(needed);
    }
    if (result == ERROR_SUCCESS)
        for (UINT i = 0; i < count && i < found.size(); ++i)
            if (found[i].Process.dwProcessId != GetCurrentProcessId())
                programs->push_back(Utf8(found[i].strAppName, int(wcsnlen(found[i].strAppName, CCH_RM_MAX_APP_NAME)))
                                    + " (" + std::to_string(found[i].Process.dwProcessId) + ")");
    RmEndSession(session);
    if (result != ERROR_SUCCESS)
        *error = ErrorText(long(result));
    return result == ERROR_SUCCESS;
}

bool CWin32System::MoveAsideUntilRestart(const std::string &path, const std::string &aside, std::string *error)
{
    const std::wstring to = WidePath(aside);
    const std::wstring folder = to.substr(0, to.find_last_of(L'\\'));
    if (!MoveFileExW(WidePath(path).c_str(), to.c_str(), 0)
        || !MoveFileExW(to.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)
        || !MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        *error = ErrorText(long(GetLastError()));
        return false;
    }
    return true;
}

std::string CWin32System::ProgramPath()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    return ForwardSlashes(Utf8(path.data(), int(length)));
}

std::string CWin32System::SessionUserSid()
{
    wchar_t *user = nullptr;
    wchar_t *domain = nullptr;
    DWORD bytes = 0;
    std::string sid;
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &user, &bytes)
        && WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSDomainName, &domain, &bytes)
        && user[0]) {
        const std::wstring account = std::wstring(domain) + (domain[0] ? L"\\" : L"") + user;
        BYTE buffer[SECURITY_MAX_SID_SIZE] = {};
        DWORD size = sizeof buffer;
        wchar_t found[256] = {};
        DWORD foundSize = 256;
        SID_NAME_USE use;
        wchar_t *text = nullptr;
        if (LookupAccountNameW(nullptr, account.c_str(), buffer, &size, found, &foundSize, &use)
            && ConvertSidToStringSidW(buffer, &text)) {
            sid = Utf8(text, int(wcslen(text)));
            LocalFree(text);
        }
    }
    WTSFreeMemory(user);
    WTSFreeMemory(domain);
    return sid;
}
