#pragma once

#include "install/CSetupManager.h"

#include <QByteArray>

// What the Linux and macOS managers share: the administrator password, command and script
// runners, and unpacking through the unzip command.
class CUnixSetupManager : public CSetupManager
{
    Q_OBJECT

public:
    CUnixSetupManager();

    bool AskPassword();
    bool CheckPassword(const QString &password);
    QByteArray RunSudo(const QString &commandLine);
    QByteArray RunCommand(const QString &commandLine);
    void RunScriptSudo(const QString &scriptPath);
    void RunScript(const QString &scriptPath);

    // The installer runs with administrator rights itself: no password, no sudo.
    static bool RunsAsRoot();
    // sudo lets this user run commands without a password (asked without trying one).
    bool SudoNeedsNoPassword();

public slots:
    void Uncompress(const QString &archive) override;

private:
    // Removes a file, through sudo when the installer's own rights do not suffice.
    void RemoveFileAsAdmin(const QString &path);

    QByteArray m_password;  // only in memory; never on a command line, in a file or a log
};
