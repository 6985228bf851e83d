#include "install/LinkTarget.h"

#include <QFile>

#include <sys/stat.h>

#include <unistd.h>

QString LinkTarget(const QString &path)
{
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return QString();
    return QFile::decodeName(QByteArray(target, int(length)));
}

bool IsLinkOnDisk(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}
