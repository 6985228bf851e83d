#include "install/CInstallLock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

CInstallLock::~CInstallLock()
{
    Release();
}

#ifdef Q_OS_WIN

// A file opened without sharing cannot be opened again until its handle closes; Windows closes
// it when the process ends.
CInstallLock::Outcome CInstallLock::Acquire(const QString &path)
{
    Release();
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? HeldByAnother : Unusable;
    m_handle = handle;
    return Acquired;
}

void CInstallLock::Release()
{
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool CInstallLock::Held() const
{
    return m_handle != nullptr;
}

#else

// Read access is enough for flock, so a lock file that only root may change serves every user.
// Close-on-exec: a child that outlives the installer must not keep the folder locked.
CInstallLock::Outcome CInstallLock::Acquire(const QString &path)
{
    Release();
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Unusable;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Unusable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? HeldByAnother : Unusable;
    }
    m_fd = fd;
    return Acquired;
}

void CInstallLock::Release()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool CInstallLock::Held() const
{
    return m_fd >= 0;
}

#endif
