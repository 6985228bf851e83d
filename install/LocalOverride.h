#pragma once

#include "download/CManifest.h"

#include <QString>

#include <functional>

// Why a local file or its folder (paths of the working folder and the file) is not to be
// trusted, or an empty string: the checks of a platform layer.
using LocalFileCheck = std::function<QString(const QString &folder, const QString &file)>;

// A file of the given name in the working directory that may stand in for its download: a
// regular file (not a link) of the user running the installer or of root, not writable by
// others, in a folder that no other user can write to. It is opened once, checked on the open
// file and copied into copyDir (the run's private folder), so nothing can swap it afterwards.
// On Windows the open file cannot be deleted or renamed while it is open (Qt shares no delete
// right), and check (the Windows layer: owner, access list, links) judges the folder and file
// by path after the open; a refusal of check counts on every platform.
// With expected (the item's entry in the server's signed manifest) the copy must have the
// listed size and SHA-256, computed while it is copied.
// Returns the copy's path, or an empty string when there is no such file or it cannot be
// trusted (then the reason goes to standard error).
QString TrustedLocalFile(const QString &name, const QString &copyDir, const LocalFileCheck &check = nullptr,
                         const CManifest::Entry *expected = nullptr);

// A plain file name: no folder part, nothing that climbs ("logo.png", not "../x" or "a/b").
bool IsPlainFileName(const QString &name);
