#pragma once

#include "install/CInstalledState.h"

#include <QString>
#include <QStringList>

#include <functional>

// Carries out a swap that CInstalledState planned, in this process with Qt's file operations on
// the paths of the machine the program runs on (the Windows manager's way; the Unix managers run
// the same steps as shell commands, SwapScript). Nothing is followed through a link, and a link
// or junction in the root (packages place none here) is neither moved nor removed: a package
// that would replace one fails, and one a receipt lists is left. Each phase is noted in the journal
// ("placing", "placed", "done", "undoing"), so that a run killed part-way is finished or undone
// by the next one.
class CFileSwap
{
public:
    // What the platform makes of a file about to move aside that a running program holds open.
    enum class InUse { No, MovedUntilRestart, Held };
    // Looks at a file (path) before it moves to aside: No when nothing holds it; it may move the
    // file there itself, to be deleted when the system next starts, or give the reason it cannot
    // go (error). Such a file stays in the backup when the backup is removed.
    using InUseCheck = std::function<InUse(const QString &path, const QString &aside, QString *error)>;

    explicit CFileSwap(const CInstalledState::Swap &swap);
    void SetInUseCheck(InUseCheck check);

    // Merges the unpacked tree into the root (a folder merges into a real folder, anything else
    // replaces what stands at its name, which moves into the same place below the backup), moves
    // what the old receipt lists and the new one does not into the backup, installs the new
    // receipt (written aside, then renamed), and only then removes the backup, the tree and the
    // retired folders that are empty. False, with the reason, when a move failed before the
    // receipt was installed: the undo is left to the caller.
    bool Run(const QString &tree, QString *error);
    // After a swap whose receipt was installed: the backup and the emptied retired folders go.
    void Finish();
    // Undoes the swap: the paths it added (addedList, from CInstalledState::PrepareUndo) go,
    // folders only when empty, and the backup moves back into place.
    bool Undo(const QString &addedList, QString *error);

    // Removes the paths below root in the order given: files, folders only when they are empty;
    // a link stands for nothing placed and stays. False, with the first path that could not be removed, when one stays.
    static bool RemoveListed(const QString &root, const QStringList &paths, QString *error);
    // Removes a folder with what it holds, except the paths kept (and so their folders); a link
    // in it is removed itself, never entered.
    static bool RemoveTree(const QString &path, const QStringList &kept = QStringList());

private:
    bool Merge(const QString &from, const QString &to, const QString &backup, QString *error);
    bool MoveAside(const QString &path, const QString &backupPath, QString *error);
    bool Retire(QString *error);
    bool InstallReceipt(QString *error);
    void RemoveBackup();
    void NoteUntilRestart(const QString &path);
    void PruneRetiredFolders();
    void RemovePlanFiles();
    void Note(const QString &phase);
    QString Staged(const QString &suffix) const;

    static QStringList ReadPathList(const QString &path);
    // Every folder on the way from root to path's own folder is a real one, not a link.
    static bool InsideRealFolders(const QString &root, const QString &path);
    static bool Exists(const QString &path);
    static bool IsRealFolder(const QString &path);
    static bool RemoveEntry(const QString &path);

    CInstalledState::Swap m_swap;
    InUseCheck m_inUseCheck;
};
