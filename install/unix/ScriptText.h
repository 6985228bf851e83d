#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The shape the generated shell scripts share: a step that fails names itself on standard
// output (the installer lists those names) and the script ends with whether any step failed.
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
