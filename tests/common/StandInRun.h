#pragma once

#include <QString>
#include <QStringList>

// One unattended run of a program of the build on the Windows stand-in: how it ended and what
// it printed.
struct StandInRun
{
    int exitCode;
    QString out;
    QString err;
};

// Runs PROGRAM (a file name in the build folder) with ARGS against the server at URL, the
// Windows system standing in below ROOT, TMPDIR in WORK/tmp and the working folder WORK/cwd.
StandInRun RunOnWindowsStandIn(const QString &program, const QStringList &args, const QString &url,
                               const QString &root, const QString &work);

// Makes ROOT a Windows root of its own whose stand-in counts the USB driver installer in the
// DRIVERS_ZIP package as signed; false when it could not.
bool MakeRootTrustingDrivers(const QString &root, const QString &driversZip);
