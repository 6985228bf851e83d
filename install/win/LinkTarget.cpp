#include "install/LinkTarget.h"

#include <QFileInfo>

// Packages place no links on Windows; what the system reports is all there is to compare.
QString LinkTarget(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}
