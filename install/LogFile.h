#pragma once

#include <QString>

class QFile;

// Opening the run's log and report files safely, also as root: never through a link, only a
// regular file of the user who runs the program.

// Makes the log folder where missing and checks it: a real folder (not a link) of this user that
// no one else may change. Empty when it can be used, else why not.
QString PrepareLogFolder(const QString &folder);
// The folder of a file named on the command line (--log, --report): each missing level is made,
// 0755 and this user's. Empty when the folder is there (or was made), else why not.
QString MakeFileFolder(const QString &folder);
// Opens path for writing, appending or from an empty file; created when missing. Empty on
// success, else why it cannot be written.
QString OpenLogFile(QFile &file, const QString &path, bool append);
