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
    bool uninstall = false;       // --uninstall: remove the installation
    bool quiet = false;           // --quiet: no window at all
    bool verify = false;          // --verify: check the installed files against the receipts
    bool repair = false;          // --repair: fetch again what no longer matches its receipt
    QString logFile;     // --log FILE: the run log goes there instead of the platform's place
    QString reportFile;  // --report FILE: the JSON report of the run
    QString serverUrl;   // --server URL: the file server's base URL, ending with "/"
    int driverTimeoutSeconds = 0;  // --driver-timeout SECONDS; 0: not given
    QString driverTimeout;  // as given
    QString error;       // what is wrong with the command line (the first fault found)
};

CommandLine ParseCommandLine(int argc, char **argv);
// The options' part of the usage: a line for each of our options, with what it does.
QString OptionsUsage();
// The application key a mistyped word most likely means: the same key in other letter case, or
// one a letter or two away; empty when none is that close.
QString ClosestApplicationKey(const QString &word);
