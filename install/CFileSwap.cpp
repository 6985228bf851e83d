#include "install/CFileSwap.h"

#include "install/LinkTarget.h"
#include "install/PausePoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const QDir::Filters AllEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
}  // namespace

CFileSwap::CFileSwap(const CInstalledState::Swap &swap) : m_swap(swap) {}

void CFileSwap::SetInUseCheck(InUseCheck check)
{
    m_inUseCheck = std::move(check);
}

bool CFileSwap::Run(const QString &tree, QString *error)
{
    Note("placing");
    if (!IsRealFolder(m_swap.root) && !QDir().mkpath(m_swap.root)) {
        *error = "cannot create " + m_swap.root;
        return false;
    }
    if (!Merge(tree, m_swap.root, m_swap.backup, error) || !Retire(error))
        return false;
    Note("placed");
    if (!InstallReceipt(error))
        return false;
    Note("done");
    // The receipt is in place: what is left only frees space, and the next run's cleanup of the
    // staging folders takes whatever cannot go now (a program that is running).
    RemoveBackup();
    RemoveTree(tree);
    PruneRetiredFolders();
    RemovePlanFiles();
    return true;
}

void CFileSwap::Finish()
{
    RemoveBackup();
    PruneRetiredFolders();
    RemovePlanFiles();
}

bool CFileSwap::Undo(const QString &addedList, QString *error)
{
    Note("undoing");
    if (!RemoveListed(m_swap.root, ReadPathList(addedList), error))
        return false;
    if (IsRealFolder(m_swap.backup) && !Merge(m_swap.backup, m_swap.root, QString(), error))
        return false;
    RemoveTree(m_swap.backup);
    QFile::remove(addedList);
    RemovePlanFiles();
    return true;
}

bool CFileSwap::RemoveListed(const QString &root, const QStringList &paths, QString *error)
{
    bool removed = true;
    for (const QString &path : paths) {
        const QString full = root + "/" + path;
        if (!InsideRealFolders(root, path) || IsLinkOnDisk(full))
            continue;  // what a link leads to is not the installation's, nor the link itself
        if (IsRealFolder(full)) {
            QDir().rmdir(full);  // a folder that still holds a user's file stays
        } else if (Exists(full) && !RemoveEntry(full)) {
            if (removed)
                *error = "cannot remove " + full;
            removed = false;
        }
    }
    return removed;
}

bool CFileSwap::RemoveTree(const QString &path, const QStringList &kept)
{
    if (kept.contains(path))
        return false;
    if (!IsRealFolder(path))
        return !Exists(path) || RemoveEntry(path);
    bool removed = true;
    for (const QString &name : QDir(path).entryList(AllEntries))
        removed = RemoveTree(path + "/" + name, kept) && removed;
    return QDir().rmdir(path) && removed;
}

// Per entry of the tree: a folder that meets a real folder is merged into it; anything else
// takes the place of what stands there, which moves into the backup (or goes, without one).
bool CFileSwap::Merge(const QString &from, const QString &to, const QString &backup, QString *error)
{
    for (const QString &name : QDir(from).entryList(AllEntries)) {
        const QString source = from + "/" + name;
        const QString target = to + "/" + name;
        const QString aside = backup.isEmpty() ? QString() : backup + "/" + name;
        if (IsRealFolder(source) && IsRealFolder(target)) {
            if (!Merge(source, target, aside, error))
                return false;
            continue;
        }
        if (IsLinkOnDisk(target)) {
            // No package places one here: another user's link stays, and nothing goes through
            // it or moves it (Wine would move what it leads to).
            *error = name + " in " + to + " is a link the installation did not place; it stays";
            return false;
        }
        if (Exists(target) && !MoveAside(target, aside, error))
            return false;
        if (!QDir().rename(source, target)) {
            *error = "cannot move " + name + " into " + to;
            return false;
        }
        PausePoint("swap-merging:" + m_swap.package);
    }
    return true;
}

bool CFileSwap::MoveAside(const QString &path, const QString &backupPath, QString *error)
{
    if (!backupPath.isEmpty() && m_inUseCheck && !IsRealFolder(path) && !IsLinkOnDisk(path)) {
        if (!QDir().mkpath(QFileInfo(backupPath).path())) {
            *error = "cannot move " + path + " aside";
            return false;
        }
        switch (m_inUseCheck(path, backupPath, error)) {
        case InUse::MovedUntilRestart:
            NoteUntilRestart(backupPath);
            return true;
        case InUse::Held:
            return false;
        case InUse::No:
            break;
        }
    }
    const bool moved = backupPath.isEmpty()
                           ? RemoveTree(path)
                           : QDir().mkpath(QFileInfo(backupPath).path()) && QDir().rename(path, backupPath);
    if (!moved)
        *error = "cannot move " + path + " aside";
    return moved;
}

// The files and links that the old receipt lists and the new one does not; their folders are
// left until the receipt is installed.
bool CFileSwap::Retire(QString *error)
{
    for (const QString &path : ReadPathList(Staged(".retire"))) {
        const QString full = m_swap.root + "/" + path;
        if (InsideRealFolders(m_swap.root, path) && Exists(full) && !IsRealFolder(full) && !IsLinkOnDisk(full)
            && !MoveAside(full, m_swap.backup + "/" + path, error))
            return false;
    }
    return true;
}

bool CFileSwap::InstallReceipt(QString *error)
{
    QFile staged(m_swap.newReceipt);
    QSaveFile receipt(m_swap.receipt);
    const bool installed = QDir().mkpath(QFileInfo(m_swap.receipt).path()) && staged.open(QIODevice::ReadOnly)
                           && receipt.open(QIODevice::WriteOnly) && receipt.write(staged.readAll()) >= 0
                           && receipt.commit();
    if (!installed)
        *error = "cannot write " + m_swap.receipt + ": " + receipt.errorString();
    return installed;
}

// What the system deletes at its next start stays until then.
void CFileSwap::RemoveBackup()
{
    RemoveTree(m_swap.backup, ReadPathList(Staged(".until-restart")));
}

void CFileSwap::NoteUntilRestart(const QString &path)
{
    QFile list(Staged(".until-restart"));
    if (list.open(QIODevice::Append))
        list.write(path.toUtf8() + '\0');
}

void CFileSwap::PruneRetiredFolders()
{
    for (const QString &path : ReadPathList(Staged(".retire")))
        if (IsRealFolder(m_swap.root + "/" + path))
            QDir().rmdir(m_swap.root + "/" + path);
}

void CFileSwap::RemovePlanFiles()
{
    QFile::remove(Staged(".retire"));
    QFile::remove(Staged(".until-restart"));
    QFile::remove(m_swap.newReceipt);
    QFile::remove(m_swap.journal);
}

void CFileSwap::Note(const QString &phase)
{
    QFile journal(m_swap.journal);
    if (journal.open(QIODevice::Append))
        journal.write(phase.toUtf8() + "\n");
    journal.close();
    PausePoint("swap-" + phase + ":" + m_swap.package);
}

QString CFileSwap::Staged(const QString &suffix) const
{
    return QFileInfo(m_swap.journal).path() + "/" + m_swap.package + suffix;
}

QStringList CFileSwap::ReadPathList(const QString &path)
{
    QFile file(path);
    QStringList paths;
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    for (const QByteArray &entry : file.readAll().split('\0'))
        if (!entry.isEmpty())
            paths << QString::fromUtf8(entry);
    return paths;
}

bool CFileSwap::InsideRealFolders(const QString &root, const QString &path)
{
    QString folder = root;
    const QStringList parts = path.split('/');
    for (int i = 0; i + 1 < parts.size(); ++i) {
        folder += "/" + parts[i];
        if (!IsRealFolder(folder))
            return false;
    }
    return IsRealFolder(root);
}

// A link counts as there also when what it leads to is not.
bool CFileSwap::Exists(const QString &path)
{
    return QFileInfo::exists(path) || IsLinkOnDisk(path);
}

bool CFileSwap::IsRealFolder(const QString &path)
{
    return QFileInfo(path).isDir() && !IsLinkOnDisk(path);
}

// A link or junction goes itself (one that stands for a folder is removed as a folder, which
// leaves what it leads to); a read-only file is made writable first.
bool CFileSwap::RemoveEntry(const QString &path)
{
    if (IsLinkOnDisk(path) && QFileInfo(path).isDir())
        return QDir().rmdir(path) || QFile::remove(path);
    return QFile::remove(path)
           || (QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteUser) && QFile::remove(path));
}
