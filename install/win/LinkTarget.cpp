#include "install/LinkTarget.h"

#include <QDir>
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
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(
        QDir::toNativeSeparators(info.absoluteFilePath()).utf16()));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    return info.isSymLink() || info.isJunction();
}
