#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for, read before the application object exists (it must know
// whether a window is wanted). The toolkit's own options (-reverse, -style X, -platform X, ...)
// are skipped: they are the toolkit's, not ours.
struct CommandLine
{
    QStringList apps;  // application keys, in the order given: the unattended run
    bool help = false;
    bool version = false;
    bool platformChosen = false;  // -platform X: the toolkit is told where to show the window
    QString logFile;     // --log FILE: the run log goes there instead of the platform's place
    QString reportFile;  // --report FILE: the JSON report of the run
    QString error;     // a word that is neither an application key nor an option of ours
};

CommandLine ParseCommandLine(int argc, char **argv);
// The application key a mistyped word most likely means: the same key in other letter case, or
// one a letter or two away; empty when none is that close.
QString ClosestApplicationKey(const QString &word);
