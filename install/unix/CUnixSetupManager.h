#pragma once

#include "install/CSetupManager.h"
#include "install/unix/CRunFolderLock.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

class CArrivingArchive;
class QProcess;

// What the Linux and macOS managers share: the administrator password, command and script
// runners, and safe unpacking: every archive is unpacked in-process with the installing user's
// rights into a private staging folder (m_stageDir, made by the subclass), and only then moved
// into place (MoveIntoPlaceCommand: as root on Linux, as the user on macOS).
class CUnixSetupManager : public CSetupManager
{
    Q_OBJECT

public:
    enum AdminAccess { AccessGranted, PasswordRefused, SudoNotAllowed, PasswordCancelled };

    // How a command ended: ok when it ran and exited with 0.
    struct CommandResult
    {
        bool ok = false;
        QByteArray out;
        QByteArray err;
    };

    CUnixSetupManager();
    ~CUnixSetupManager() override;
    bool StopUnpacking(int waitMs) override;

    AdminAccess AskPassword();
    AdminAccess CheckPassword(const QString &password);
    QByteArray RunSudo(const QString &commandLine);
    QByteArray RunCommand(const QString &commandLine);
    CommandResult Execute(const QString &commandLine, bool asAdmin);
    // Runs a script the installer wrote; returns the names of the steps that failed (the script
    // itself when it failed without naming a step).
    QStringList RunScriptSudo(const QString &scriptPath);
    QStringList RunScript(const QString &scriptPath);

    // The installer runs with administrator rights itself: no password, no sudo.
    static bool RunsAsRoot();
    // sudo lets this user run commands without a password (asked without trying one).
    bool SudoNeedsNoPassword();
    // sudo says, without a password, that this user may not use it. Only where its rules let
    // a user list them without a password (Defaults listpw=never); otherwise it asks first.
    static bool SudoRefusesWithoutAsking();
    // The name of the user whose password sudo asks for.
    static QString UserName();

    // The platform's cleanup and post-install scripts, and why its install folder cannot be
    // used (empty when it can).
    virtual bool WriteCleanupScript(const QString &path) = 0;
    virtual bool WritePostInstallScript(const QString &path) = 0;
    virtual QString InstallFolderProblem() const = 0;

    // The private staging folder of this run, beside the install folder; empty while none.
    QString m_stageDir;

public slots:
    // The cleanup script, run only when the install folder can be used.
    void CleanPrevious() override;
    void RunPostInstall() override;
    // The run's temporary folder is locked while the run lives (see CRunFolderLock).
    void CreateTempDir() override;
    void RemoveTempDir() override;

protected:
    CUnpackWorker::Job UnpackJob(const QString &archive) const override;
    bool PlaceUnpacked(const QString &archive, const QString &error) override;
    void StartPlacing(int index, const QString &archive, const QString &error) override;
    // Linux runs its scripts and its merges as root, macOS as the user.
    virtual bool ScriptsRunAsAdmin() const = 0;
    // Ends the run before anything is touched when the install folder cannot be used.
    bool InstallFolderUsable();
    // The command that moves an unpacked tree into its destination: files replace what is
    // there, folders merge, nothing is followed through a link. It runs with the installing
    // user's rights on macOS, as root on Linux (ScriptsRunAsAdmin).
    QString MoveIntoPlaceCommand(const QString &tree, const QString &destination) const;
    // What an unpacked tree needs before it moves into place ("chown ... && " on Linux, where
    // root's files must be root's); empty by default.
    virtual QString HandOverCommand(const QString &tree) const;
    // The merge as one command line, for the runner the subclass chooses. It costs a few
    // processes per folder that exists on both sides, whatever the number of entries.
    static QString MergeCommand(const QString &tree, const QString &destination);
    // The part of an archive's unpack folder that is placed: the whole folder, unless the
    // platform places a part of it.
    virtual QString PlacingTree(const QString &archive) const;
    // A file of the unpacked tree renamed before it is listed and placed (from, to); none by default.
    virtual QPair<QString, QString> RenameInStaging(const QString &archive) const;
    // Whether every application bundle the unpacked `archive` holds must have its program,
    // executable (BundleProgramProblemsIn); a package whose bundle could not start is not
    // placed. `programs` gets the program of each bundle whose Info.plist the installer writes.
    virtual bool ChecksBundlePrograms(const QString &archive, QHash<QString, QString> *programs) const;
    // The installation keeps receipts: packages are swapped in, never merged over what is there.
    bool KeepsReceipts() const;
    // Finishes or undoes the swaps that killed runs left in this install folder's staging
    // folders (only called while the install folder's lock is held).
    void RecoverInterruptedSwaps();
    // Staging folders that still hold a swap that could not be finished or undone: kept.
    QStringList m_unfinishedStaging;
    static bool HoldsJournal(const QString &stagingFolder);
    // Lets this run read the plan files of staging folders another user's run left.
    virtual void TakeOverPlanFiles(const QStringList &stagingFolders);
    // Undoes a swap that failed or was interrupted; false when that failed too.
    bool UndoSwap(const CInstalledState::Swap &swap);
    // What killed runs left: this user's temporary folders whose run has ended, and the staging
    // folders of this install folder (only called while the install folder's lock is held).
    void RemoveLeftovers();
    virtual void RemoveStaleStaging() = 0;
    // Where an archive is unpacked: its own folder in the staging folder.
    QString UnpackFolderFor(const QString &archive) const;
    // The drivers stay staged for the generated script.
    static bool StaysStaged(const QString &archive);
    // m_previousDir from the last "Path=" line of an install log, m_acceptedSerials from its
    // "Manifest=SERIAL URL" lines; a missing file changes nothing.
    void ReadInstallLog(const QString &logPath);
    // The install log's lines for this run: the install folder and the servers' manifest serials.
    QStringList InstallLogLines() const;
    // Runs a script the installer has just written; one that could not be written is not run
    // and is listed as failed, like the steps a script reports.
    void RunWrittenScript(const QString &path, bool written, bool asAdmin);
    // The closing text of an uninstallation: "Successfull", or "Failed" with the failed steps.
    void EndUninstall();
    // What a command printed, for the log (standard error) only.
    static void LogCommandOutput(const QByteArray &output);
    // Removes what the receipts list, then the receipts: the uninstallation of an installation
    // that has them.
    void RemoveInstalledPackages();

private slots:
    // A package's first bytes start its unpack ahead, into its own unpack folder.
    void OnPartialWritten(qint64 bytesOnDisk);
    // The unpack ahead of the package whose partial file starts afresh (or of one that never
    // arrived) stops, and what it unpacked goes.
    void DropArrivingArchive();

private:
    void ReadAcceptedSerial(const QString &value);
    QStringList RunScriptWith(const QString &scriptPath, bool asAdmin);
    CommandResult ExecuteUnlogged(const QString &commandLine, bool asAdmin);
    QByteArray PrepareCommand(QProcess &process, const QString &commandLine, bool asAdmin) const;
    // Runs a command as Execute does, without waiting for it: one at a time (m_background).
    void ExecuteInBackground(const QString &commandLine, bool asAdmin,
                             const std::function<void(const CommandResult &)> &done);
    // The swap of an unpacked package as one command, its plan written into the staging folder;
    // empty (with the problem) when the plan could not be written.
    QString SwapStep(const QString &archive, CInstalledState::Swap *swap, QString *problem) const;
    QString EndSwap(const CInstalledState::Swap &swap, bool swapped);
    static QString WriteListing(const QString &tree, const QString &listingPath);
    static bool RenameStagedEntry(const QString &tree, const QString &from, const QString &to);
    static QString ListingPathFor(const QString &unpackFolder);
    bool EndPlacing(const QString &archive, const QString &problem);
    QString NotMovedText() const;
    static void LogRootStep(const QString &commandLine, const CommandResult &result);
    static bool CreateEmptyPrivateFile(const QString &path);
    // The step names a script wrote into its status file, one a line.
    static QStringList ReadStepNames(const QString &statusPath);

    QByteArray m_password;  // only in memory; never on a command line, in a file or a log
    CRunFolderLock m_tempDirLock;
    // The package being fetched, unpacked ahead; its unpack job takes it over.
    mutable std::shared_ptr<CArrivingArchive> m_arriving;
    std::unique_ptr<QProcess> m_background;  // the command running in the background, if any
};
