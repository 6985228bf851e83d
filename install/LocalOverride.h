#pragma once

#include <QString>

// A file of the given name in the working directory that may stand in for its download: a
// regular file (not a link) of the user running the installer or of root, not writable by
// others, in a folder that no other user can write to. It is opened once, checked on the open
// file and copied into copyDir (the run's private folder), so nothing can swap it afterwards.
// Returns the copy's path, or an empty string when there is no such file or it cannot be
// trusted (then the reason goes to standard error).
QString TrustedLocalFile(const QString &name, const QString &copyDir);

// A plain file name: no folder part, nothing that climbs ("logo.png", not "../x" or "a/b").
bool IsPlainFileName(const QString &name);
