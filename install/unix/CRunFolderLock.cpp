#include "install/unix/CRunFolderLock.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The folder at path, opened without following a link; -1 unless it is a real folder of this
// user. Close-on-exec: no child keeps a run alive after its installer ended.
int OpenOwnFolder(const QString &path, struct stat *st)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISDIR(st->st_mode) || st->st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The name still leads to the folder that was locked (not removed, not replaced).
bool StillNamed(const QString &path, const struct stat &locked)
{
    struct stat now {};
    return lstat(QFile::encodeName(path).constData(), &now) == 0 && now.st_dev == locked.st_dev
           && now.st_ino == locked.st_ino;
}
}  // namespace

CRunFolderLock::~CRunFolderLock()
{
    Release();
}

// A cleanup of another run holds the lock while it removes a folder: the lock waits for it.
bool CRunFolderLock::Lock(const QString &path)
{
    Release();
    struct stat st {};
    const int fd = OpenOwnFolder(path, &st);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX) != 0 || !StillNamed(path, st)) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CRunFolderLock::Release()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool CRunFolderLock::Held() const
{
    return m_fd >= 0;
}

// Removed while locked, so that a run that made the folder a moment ago and waits for its lock
// finds it gone and makes another.
QStringList CRunFolderLock::RemoveDeadFolders(const QString &parent, const QString &prefix)
{
    QStringList removed;
    const QStringList names = QDir(parent).entryList({prefix + "*"}, QDir::Dirs | QDir::Hidden | QDir::System
                                                                         | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = parent + "/" + name;
        struct stat st {};
        const int fd = OpenOwnFolder(path, &st);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(path, st) && QDir(path).removeRecursively())
            removed << path;
        close(fd);
    }
    return removed;
}
