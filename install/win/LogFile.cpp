#include "install/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A folder made by another user first (any user may create folders in ProgramData) is taken only
// when it is a real folder: links and junctions are refused.
QString PrepareLogFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || info.isJunction())
        return folder + " is a link (not taken)";
    if (!info.exists() && !QDir().mkpath(folder))
        return "cannot make " + folder;
    if (!QFileInfo(folder).isDir())
        return folder + " is not a folder";
    return QString();
}

QString MakeFileFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return QString();
    if (info.exists() || info.isSymLink() || info.isJunction())
        return folder + " is not a folder";
    if (!QDir().mkpath(folder))
        return folder + " cannot be made";
    return QString();
}

QString OpenLogFile(QFile &file, const QString &path, bool append)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        return path + " is a link";
    if (info.exists() && !info.isFile())
        return path + " is not a regular file";
    file.setFileName(path);
    if (!file.open(append ? QIODevice::OpenMode(QIODevice::Append) : QIODevice::WriteOnly | QIODevice::Truncate))
        return path + ": " + file.errorString();
    return QString();
}
