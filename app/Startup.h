#pragma once

#include <QString>
#include <QStringList>

class CSetupConfig;
class CSetupManager;
class QMessageBox;
class QWidget;

#include <cstdio>

// The steps of main's start-up sequence.

void PrintUsage(std::FILE *to);
// One line after a wrong word: where the usage is, and the application keys.
void PrintUsageHint(const char *programPath);
void PrintVersion();

// An unattended run started where no display server exists (X11 and Wayland systems, over SSH,
// say) runs offscreen instead of failing for want of a platform plugin; never on Windows or
// macOS, whose platform plugin always has a screen.
void ChoosePlatformForUnattendedRun(bool unattended);
// The window needs a display: none is set and the command line names no platform (X11 and
// Wayland systems only).
bool DisplayMissing(bool platformChosen);
void PrintDisplayMissing(const char *programPath);

void SetUpApplicationLook();                    // "Fusion" style, 12-point font
bool SelectBrand();                             // brand file first, then the executable's name
void WaitForConfiguration(const CSetupConfig &config);
// "Connecting to SERVER..." in a small window of its own, shown at once and painted: the
// start-up may wait long for a silent server. The caller owns the window.
QWidget *ShowConnectingWindow(const QString &serverUrl);
QString ConnectingText(const QString &serverUrl);
void ApplyBrandColours();                       // palette and style sheet from the brand colours
QString StyleSheet();
// Empty when the brand offers every application asked for; otherwise the one line that says
// which it does not offer and what it offers.
QString UnofferedApplications(const QStringList &keys);
// The no-connection message with its cause below it, or the server's unusable answer.
void FillStartupFailureBox(QMessageBox &box, const CSetupConfig &config);
// The box of a failed start-up; with offerUninstall, where an installation of the brand is
// found (its install log), it offers to uninstall it as well. True: the user chose to uninstall.
bool ShowStartupFailure(const CSetupConfig &config, bool offerUninstall);
// An uninstallation needs nothing from the server: after a start-up that got nothing usable
// from it (gone, or its manifest expired, withheld or refused), the run goes on with what the
// computer holds. Says so on standard error and in the run log and returns the line.
QString UninstallWithoutServer(CSetupConfig &config);
// --verify: every entry of the receipts checked, the differences and a closing line on standard
// output; the exit code (0: all match, 4: something differs or nothing can be checked) and, for
// the report, why not 0.
int VerifyInstallation(CSetupManager &manager, QString *reason);
// The keys of the applications the installation holds (its version file names a version).
QStringList InstalledApplicationKeys();
// The run log's line for a start-up that got what it needed: the server and how it was reached.
void LogStartupDone();
// The reason of a failed start-up, on standard error in every run.
void PrintStartupFailure(const QString &reason);
