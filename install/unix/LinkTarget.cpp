#include "install/LinkTarget.h"

#include <QFile>

#include <unistd.h>

QString LinkTarget(const QString &path)
{
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return QString();
    return QFile::decodeName(QByteArray(target, int(length)));
}
