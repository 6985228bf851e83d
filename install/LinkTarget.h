#pragma once

#include <QString>

// The target a symbolic link holds, as written (not resolved); empty when path is no link.
QString LinkTarget(const QString &path);

// A symbolic link, or on Windows a junction or any other reparse point, as the system reports it
// for path itself.
bool IsLinkOnDisk(const QString &path);

// Removes the link at path itself, never what it leads to; false when path is no link or the
// system cannot remove the link alone (Wine follows links even when asked for the link itself).
bool RemoveLinkItself(const QString &path);
