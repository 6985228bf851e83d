#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The handful of Windows calls the Windows installer makes, behind one small interface: the real
// system (CWin32System, built for Windows only) and a stand-in for other systems
// (CWinStandInSystem). Needs no Qt, so the real layer builds with a bare Windows compiler. Text
// is UTF-8; paths are Windows paths ("C:/Solvane/Kestrel.exe", either slash).
//
// RegGet, RegSet and RegDelete live here, over the system's own registry calls, and hand each of
// their log lines to the log function.
class CWinSystem
{
public:
    enum RootKey { LocalMachine, CurrentUser, ClassesRoot, Users };
    enum LaunchResult { Launched, NotTrusted, NotStarted, Failed, TimedOut };
    enum WaitOutcome { Ended, NotLaunched, StoppedAtTimeLimit };
    static constexpr unsigned long NoTimeLimit = 0;
    using KeyHandle = std::uintptr_t;
    using FileHandle = std::uintptr_t;
    using LogFunction = std::function<void(const std::string &line)>;
    // The access lists the installer gives what it makes:
    // - SharedProgramFolder (the install folder, %ProgramData%/vxsetup): the system and the
    //   administrators may change it, users read and run what is inside;
    // - AdministratorsOnly (the install lock): nobody else may even open it;
    // - PrivateToUser (the run's temporary folder): this user's alone.
    // Each is protected: nothing its parent passes on applies.
    enum AccessKind { SharedProgramFolder, AdministratorsOnly, PrivateToUser };

    // The system's error codes and value type that the callers look at.
    static constexpr long Success = 0;     // ERROR_SUCCESS
    static constexpr long NotFound = 2;    // ERROR_FILE_NOT_FOUND
    static constexpr long AccessDenied = 5;
    static constexpr long MoreData = 234;  // ERROR_MORE_DATA: longer than the buffer
    static constexpr unsigned long StringType = 1;  // REG_SZ
    // What a value read may hold: its UTF-8 bytes and the terminating zero.
    static constexpr std::size_t ValueBufferSize = 1000;

    // What the installer must know of a file or folder before it trusts it. A link at the path
    // (a symbolic link, a junction: any reparse point) is looked at itself, never followed.
    struct PathFacts
    {
        bool exists = false;
        bool isLink = false;
        bool isFolder = false;          // a real folder, not a link to one
        bool ownerTrusted = false;      // owned by this user, the administrators or the system
        bool othersMayChange = true;    // someone else may write, add, delete or change its rights
    };

    CWinSystem();
    virtual ~CWinSystem();
    CWinSystem(const CWinSystem &) = delete;
    CWinSystem &operator=(const CWinSystem &) = delete;

    void SetLog(LogFunction log);

    // A missing key or value is no error: true, out unchanged. Other errors, a value too long for
    // the buffer and a value that is not text log a line and give false.
    bool RegGet(RootKey root, const std::string &key, const std::string &name, std::string *out);
    // Writes text unless the value already holds it; a value it cannot read (too long, of
    // another type) is replaced. Logs what it did.
    void RegSet(RootKey root, const std::string &key, const std::string &name, const std::string &text);
    // Writes a REG_DWORD value, whatever the value held before; logs what it did.
    void RegSetNumber(RootKey root, const std::string &key, const std::string &name, std::uint32_t number);
    // Deletes the key with all its subkeys; a failure (also a missing key) logs a line.
    void RegDelete(RootKey root, const std::string &key);
    // Starts the program elevated ("runas") in its own folder and waits for its end, only when its
    // signature verifies. The program is held from before the check until its end, so nobody can
    // change, replace or delete what was checked; NotStarted when it cannot be held so; Failed,
    // with its exit code, when it ended with one that tells of a failure; TimedOut when it had
    // not ended within timeLimitMs (NoTimeLimit: none) and was stopped.
    LaunchResult RunElevated(const std::string &program, const std::string &parameters, unsigned long timeLimitMs,
                             unsigned long *exitCode);
    // The security descriptor of an access kind in the system's string form (SDDL).
    std::string AccessListFor(AccessKind kind);
    // Windows' codes of an installer that is done but needs a restart to finish
    // (ERROR_SUCCESS_REBOOT_REQUIRED, ERROR_SUCCESS_REBOOT_INITIATED).
    static bool IsRestartExitCode(unsigned long code);

    // The system's own calls.
    // Reads a value (any type) into a buffer of ValueBufferSize bytes; text without its zero.
    virtual long ReadValue(RootKey root, const std::string &key, const std::string &name, std::string *data,
                           unsigned long *type) = 0;
    virtual long CreateKey(RootKey root, const std::string &key, KeyHandle *handle) = 0;
    virtual long SetStringValue(KeyHandle handle, const std::string &name, const std::string &text) = 0;
    virtual long SetNumberValue(KeyHandle handle, const std::string &name, std::uint32_t number) = 0;
    virtual void CloseKey(KeyHandle handle) = 0;
    virtual long DeleteTree(RootKey root, const std::string &key) = 0;
    virtual std::string ErrorText(long code) = 0;
    // Tells the shell that document associations changed.
    virtual void NotifyAssociationsChanged() = 0;
    // Opens a file so that, while it is held, nobody may write, rename or delete it; false when
    // that cannot be had (missing, or already open for writing elsewhere).
    virtual bool HoldFile(const std::string &path, FileHandle *handle) = 0;
    virtual void ReleaseFile(FileHandle handle) = 0;
    // Checks the held file's content.
    virtual bool VerifySignature(const std::string &program, FileHandle held) = 0;
    // Waits for the program's end while still answering the messages other programs send to
    // this one's windows, so an installer that broadcasts to every window cannot hang on us.
    // One that has not ended within timeLimitMs (NoTimeLimit: none) is stopped.
    // *exitCode is what it returned.
    virtual WaitOutcome LaunchElevatedAndWait(const std::string &program, const std::string &parameters,
                                              unsigned long timeLimitMs, unsigned long *exitCode) = 0;
    // Saves a shell link (".lnk") to target; its icon is the target's icon group iconIndex, none
    // for a negative index. False when it was not saved.
    virtual bool SaveShortcut(const std::string &link, const std::string &target, int iconIndex) = 0;
    // The desktop every user sees (the Public Desktop), and the Start menu's programs folder of
    // every user: the elevating administrator's own would leave the user who installs without them.
    virtual std::string DesktopFolder() = 0;
    virtual std::string StartMenuFolder() = 0;
    // Where a Windows path lies on the machine the program runs on: the identity on Windows.
    virtual std::string HostPath(const std::string &windowsPath) = 0;
    virtual PathFacts Inspect(const std::string &path) = 0;
    // Removes a link or junction itself, never what it leads to; false when path is no link
    // (any more) or it could not be removed.
    virtual bool RemoveLink(const std::string &path) = 0;
    // Gives the file or folder at path (never what a link there leads to) the owner and access
    // list of an SDDL string; false, with the system's reason, when it could not.
    virtual bool ApplyAccessList(const std::string &path, const std::string &sddl, std::string *error) = 0;
    // Makes the folder (its parent exists) with the owner and access list of an SDDL string from
    // its first moment, so nobody else gets a handle to it before; false, with the system's
    // reason, when it could not (also when something stands at path already).
    virtual bool MakeFolder(const std::string &path, const std::string &sddl, std::string *error) = 0;
    // True when another program has the file open, so it cannot be opened alone (a sharing
    // violation): a document open in a program. A running program's image holds no such handle
    // on Windows (Wine's loader does): ProgramsHolding names those.
    virtual bool InUse(const std::string &path) = 0;
    // The programs other than this one that the Restart Manager names as holding any of the
    // files (open, or a running program's or a loaded library's image), each as
    // "NAME (process ID)", into *programs (empty when it names none).
    // False, with the reason, when the Restart Manager could not be asked.
    virtual bool ProgramsHolding(const std::vector<std::string> &paths, std::vector<std::string> *programs,
                                 std::string *error) = 0;
    // Moves a file that cannot be deleted now (a running program, a library in use) to aside, on
    // the same drive, and has the system delete it and then aside's folder at the next start.
    virtual bool MoveAsideUntilRestart(const std::string &path, const std::string &aside, std::string *error) = 0;
    // This program's own file.
    virtual std::string ProgramPath() = 0;
    // The SID of the user logged on in this program's session, who may not be the administrator
    // it runs as (an elevation with another's password); empty when none is (a deployment tool's
    // session 0).
    virtual std::string SessionUserSid() = 0;
    // The SID of the user this program runs as, in its string form ("S-1-5-21-...").
    virtual std::string UserSid() = 0;

private:
    void Log(const std::string &line);

    LogFunction m_log;
};
