#include "install/LinkTarget.h"

#include "install/win/ExtendedLengthPath.h"

#include <QFileInfo>

#include <windows.h>

// Packages place no links on Windows; what the system reports is all there is to compare.
QString LinkTarget(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

bool IsLinkOnDisk(const QString &path)
{
    const QFileInfo info(path);
    // In the extended-length form: the staged trees beside a deep install folder pass 259 characters.
    const std::string extended = ExtendedLengthPath(info.absoluteFilePath().toStdString());
    const DWORD attributes = GetFileAttributesW(QString::fromStdString(extended).toStdWString().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    return info.isSymLink() || info.isJunction();
}
