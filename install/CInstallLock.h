#pragma once

#include <QString>

// One installation at a time per install folder: an exclusive lock on a file that belongs to that
// folder, held from the start of an installation or uninstallation to its end. The operating
// system drops the lock when its holder ends in any way (also by a kill), so a lock that no
// running installer holds is simply free.
class CInstallLock
{
public:
    enum Outcome { Acquired, HeldByAnother, Unusable };

    CInstallLock() = default;
    ~CInstallLock();
    CInstallLock(const CInstallLock &) = delete;
    CInstallLock &operator=(const CInstallLock &) = delete;

    // Locks the existing regular file at path (never through a link) without waiting.
    Outcome Acquire(const QString &path);
    void Release();
    bool Held() const;

private:
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
