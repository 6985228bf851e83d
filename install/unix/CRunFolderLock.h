#pragma once

#include <QString>

// A run's private temporary folder is alive while its run holds a lock on it (flock on the
// folder itself). The lock goes with the process whatever ends it, so a folder whose lock is
// free is a leftover of a run that was killed, and the next run removes it.
class CRunFolderLock
{
public:
    CRunFolderLock() = default;
    ~CRunFolderLock();
    CRunFolderLock(const CRunFolderLock &) = delete;
    CRunFolderLock &operator=(const CRunFolderLock &) = delete;

    // Locks the folder just made at path; false when it is not a real folder any more (another
    // run's cleanup took it away before the lock was held): then make a new one.
    bool Lock(const QString &path);
    void Release();
    bool Held() const;

    // Removes this user's real folders in parent whose names begin with prefix and whose lock no
    // run holds; links and other users' folders stay. Returns the folders removed.
    static QStringList RemoveDeadFolders(const QString &parent, const QString &prefix);

private:
    int m_fd = -1;
};
