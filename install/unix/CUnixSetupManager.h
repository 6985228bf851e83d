#pragma once

#include "install/CSetupManager.h"

#include <QByteArray>
#include <QStringList>

// What the Linux and macOS managers share: the administrator password, command and script
// runners, and safe unpacking: every archive is unpacked in-process with the installing user's
// rights into a private staging folder, and only then moved into place.
class CUnixSetupManager : public CSetupManager
{
    Q_OBJECT

public:
    enum AdminAccess { AccessGranted, PasswordRefused, SudoNotAllowed };

    // How a command ended: ok when it ran and exited with 0.
    struct CommandResult
    {
        bool ok = false;
        QByteArray out;
        QByteArray err;
    };

    CUnixSetupManager();

    AdminAccess AskPassword();
    AdminAccess CheckPassword(const QString &password);
    QByteArray RunSudo(const QString &commandLine);
    QByteArray RunCommand(const QString &commandLine);
    CommandResult Execute(const QString &commandLine, bool asAdmin);
    // Runs a script the installer wrote; returns the names of the steps that failed.
    QStringList RunScriptSudo(const QString &scriptPath);
    QStringList RunScript(const QString &scriptPath);

    // The installer runs with administrator rights itself: no password, no sudo.
    static bool RunsAsRoot();
    // sudo lets this user run commands without a password (asked without trying one).
    bool SudoNeedsNoPassword();

    // The private staging folder of this run, beside the install folder; empty while none.
    QString m_stageDir;

public slots:
    bool Uncompress(const QString &archive) override;

protected:
    // Moves an unpacked tree into its destination as root: files replace what is there,
    // folders merge, nothing is followed through a link.
    bool MoveIntoPlace(const QString &tree, const QString &destination);
    // Where an archive is unpacked: its own folder in the staging folder.
    QString UnpackFolderFor(const QString &archive) const;
    // The runtime libraries and the drivers stay staged for the generated scripts.
    static bool StaysStaged(const QString &archive);

private:
    QStringList RunScriptWith(const QString &scriptPath, bool asAdmin);

    QByteArray m_password;  // only in memory; never on a command line, in a file or a log
};
