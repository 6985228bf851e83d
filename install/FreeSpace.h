#pragma once

#include <QString>

// The bytes this user may still write on the file system that holds folder, an existing
// folder; -1 when the system cannot tell.
qint64 FreeBytesAt(const QString &folder);
