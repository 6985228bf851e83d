#pragma once

#include <QString>

// The target a symbolic link holds, as written (not resolved); empty when path is no link.
QString LinkTarget(const QString &path);
// Whether path is a symbolic link (on Windows also a junction or any other reparse point:
// Qt knows links there by their reparse tag, which Wine does not report, so the attribute
// decides as well). Nothing is followed.
bool IsLinkOnDisk(const QString &path);
