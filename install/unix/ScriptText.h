#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The shape the generated shell scripts share: a step that fails names itself in the status
// file given as the script's first argument (the installer lists those names; what commands
// print is only logged) and the script ends with whether any step failed.
QStringList ScriptHead();
// The head of a script run as root.
QStringList RootScriptHead();
QString ScriptTail();
// "COMMAND || failed NAME".
QString ScriptStep(const QString &command, const QString &name);

// Writes lines joined by line feeds with the given mode; false when any of it failed.
bool WriteTextLines(const QString &path, const QStringList &lines, bool finalLineFeed,
                    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                              | QFile::ReadOther);
