#include "install/LinkTarget.h"

#include "install/win/CWin32System.h"

#include <QFileInfo>

// Packages place no links on Windows; what the system reports is all there is to compare.
QString LinkTarget(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

// Qt knows links by their reparse tag, which Wine does not report: the attribute decides.
bool IsLinkOnDisk(const QString &path)
{
    return CWin32System().Inspect(path.toStdString()).isLink;
}

// A rename is no way to move a link aside: Wine renames what the link leads to.
bool RemoveLinkItself(const QString &path)
{
    return CWin32System().RemoveLink(path.toStdString());
}
