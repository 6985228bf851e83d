#include "install/LocalOverride.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Owned by this user or by root, and no one else may change it.
bool OnlyOursToChange(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    const uint owner = info.ownerId();
    if (owner != 0 && owner != geteuid())
        return false;
#endif
    return !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

}  // namespace

QString TrustedLocalFile(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QString path = QDir::currentPath() + "/" + name;
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return QString();
    const char *refusal = nullptr;
    if (file.isSymLink() || !file.isFile())
        refusal = "not a regular file";
    else if (!OnlyOursToChange(file))
        refusal = "another user could have changed it";
    else if (!OnlyOursToChange(QFileInfo(QDir::currentPath())))
        refusal = "another user can write to its folder";
    if (refusal) {
        std::fprintf(stderr, "Ignoring the local file %s (%s); downloading it instead\n", qPrintable(path), refusal);
        return QString();
    }
    std::fprintf(stderr, "Using the local file %s instead of downloading it\n", qPrintable(path));
    return path;
}
