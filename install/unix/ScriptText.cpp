#include "install/unix/ScriptText.h"

#include "install/unix/ShellQuote.h"

#include <QTextStream>

QStringList ScriptHead()
{
    return {"#!/bin/sh",
            "",
            "# A step that fails names itself in the status file (the first argument), which the installer",
            "# lists; what the commands print goes to the installer's log. The script opens the file itself:",
            "# sudo closes every other descriptor it was handed.",
            "exec 3>>\"$1\" || exit 1",
            "status=0",
            "failed() { printf '%s\\n' \"$1\" >&3; status=1; }",
            ""};
}

// The script itself runs once as root: its lines' own "sudo" only runs the command, so the
// lines read as a person would type them and cost no second start of sudo each.
QStringList RootScriptHead()
{
    return ScriptHead() << "# Run as root already: \"sudo\" only runs its command." << "sudo() { \"$@\"; }" << "";
}

QString ScriptTail()
{
    return "exit $status";
}

QString ScriptStep(const QString &command, const QString &name)
{
    return command + " || failed " + ShellQuote(name);
}

bool WriteTextLines(const QString &path, const QStringList &lines, bool finalLineFeed, QFile::Permissions mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << lines.join('\n') << (finalLineFeed ? "\n" : "");
    out.flush();
    return out.status() == QTextStream::Ok && file.flush() && file.setPermissions(mode);
}
