#pragma once

#include "install/win/CWinSystem.h"

// The real Windows calls behind CWinSystem; built for Windows only. Text crosses as UTF-8 and
// goes to the system's wide functions, so it does not depend on the ANSI code page.
class CWin32System : public CWinSystem
{
public:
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
};
