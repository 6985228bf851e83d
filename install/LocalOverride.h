#pragma once

#include <QString>

// A file of the given name in the working directory that may stand in for its download: a
// regular file (not a link) of the user running the installer or of root, not writable by
// others, in a folder that no other user can write to. Returns its path, or an empty string
// when there is none or it cannot be trusted (then the reason goes to standard error).
QString TrustedLocalFile(const QString &name);
