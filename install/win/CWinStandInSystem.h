#pragma once

#include "install/win/CWinSystem.h"

#include <QHash>
#include <QString>

#include <functional>

class CRegistryFile;

// Windows as far as the installer sees it, kept below a folder of this machine (ROOT), so the
// whole Windows flow runs and is tested on Linux:
// - drive paths map into the root ("C:/Solvane" is ROOT/C/Solvane); the desktop is ROOT/Desktop;
// - the registry is ROOT/registry.reg in the registry editor's export format (UTF-8), read and
//   written whole on every call, HKEY_CLASSES_ROOT being HKEY_LOCAL_MACHINE\SOFTWARE\Classes;
// - every started process is a line of ROOT/processes.log with its command line;
// - a shortcut ROOT/Desktop/NAME.lnk is a small text file with the target and the icon location;
// - a program's signature verifies only when the SHA-256 digest of its content begins a line of
//   ROOT/trusted.txt (the output of sha256sum fits; what follows the digest is a note);
// - files, folders and links are this machine's own (a symbolic link is a link, as a junction
//   is on Windows); every path has a trusted owner and is closed to other users, except those
//   listed (Windows paths, or this machine's for others, one a line, without case) in
//   ROOT/foreign-owners.txt (owned by another user) and ROOT/open-to-others.txt (others may
//   change it), until the installer gives it an access list (kept in ROOT/access-lists.txt);
// - the files listed in ROOT/files-in-use.txt are held by a running program, StandInHolder,
//   which lets them be renamed unless they are also in ROOT/not-renamable.txt; the Restart
//   Manager names it, except for the files also in ROOT/unnamed-holders.txt, and for the files
//   in ROOT/running-images.txt (a running program's image, which no open handle shows); it
//   cannot be asked while ROOT/restart-manager-fails exists; a file moved aside until the
//   restart is noted in ROOT/pending-renames.txt.
class CWinStandInSystem : public CWinSystem
{
public:
    explicit CWinStandInSystem(const QString &root);

    static QString RegistryFileName() { return "registry.reg"; }
    // The user the stand-in runs as.
    static constexpr const char *StandInUserSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
    // The program the Restart Manager names as holding each file in use.
    static constexpr const char *StandInHolder = "Kestrel.exe (4711)";
    // The user logged on, who elevated the stand-in with the administrator's password.
    static constexpr const char *StandInSessionUserSid = "S-1-5-21-1004336348-1177238915-682003330-1002";
    int AssociationNotices() const { return m_associationNotices; }

    long ReadValue(RootKey root, const std::string &key, const std::string &name, std::string *data,
                   unsigned long *type) override;
    long CreateKey(RootKey root, const std::string &key, KeyHandle *handle) override;
    long SetStringValue(KeyHandle handle, const std::string &name, const std::string &text) override;
    long SetNumberValue(KeyHandle handle, const std::string &name, std::uint32_t number) override;
    void CloseKey(KeyHandle handle) override;
    long DeleteTree(RootKey root, const std::string &key) override;
    std::string ErrorText(long code) override;
    void NotifyAssociationsChanged() override;
    bool HoldFile(const std::string &path, FileHandle *handle) override;
    void ReleaseFile(FileHandle handle) override;
    bool VerifySignature(const std::string &program, FileHandle held) override;
    WaitOutcome LaunchElevatedAndWait(const std::string &program, const std::string &parameters,
                                      unsigned long timeLimitMs, unsigned long *exitCode) override;
    bool SaveShortcut(const std::string &link, const std::string &target, int iconIndex) override;
    std::string DesktopFolder() override;
    std::string StartMenuFolder() override;
    std::string HostPath(const std::string &windowsPath) override;
    PathFacts Inspect(const std::string &path) override;
    bool RemoveLink(const std::string &path) override;
    bool ApplyAccessList(const std::string &path, const std::string &sddl, std::string *error) override;
    bool InUse(const std::string &path) override;
    bool ProgramsHolding(const std::vector<std::string> &paths, std::vector<std::string> *programs,
                         std::string *error) override;
    bool MakeFolder(const std::string &path, const std::string &sddl, std::string *error) override;
    bool MoveAsideUntilRestart(const std::string &path, const std::string &aside, std::string *error) override;
    std::string ProgramPath() override;
    std::string UserSid() override;
    std::string SessionUserSid() override;

private:
    long ChangeKey(KeyHandle handle, const std::function<void(CRegistryFile &, const QString &)> &change);
    bool Listed(const QString &listFile, const QString &path) const;
    bool HasAccessList(const QString &path) const;
    QString ListedExitCode(const QString &program) const;
    QString Host(const QString &windowsPath) const;
    bool LogProcess(const QString &commandLine) const;

    QString m_root;
    QHash<KeyHandle, QString> m_openKeys;  // full key path of each open handle
    KeyHandle m_lastHandle = 0;
    int m_associationNotices = 0;
};
