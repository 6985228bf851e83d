#pragma once

#include <QString>
#include <QStringList>

class CSetupConfig;
class QMessageBox;
class QWidget;

#include <cstdio>

// The steps of main's start-up sequence.

void PrintUsage(std::FILE *to);
void PrintVersion();

// An unattended run started where no display exists (over SSH, say) runs offscreen instead of
// failing for want of a platform plugin.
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
void ShowStartupFailure(const CSetupConfig &config);
// The reason of a failed start-up, on standard error in every run.
void PrintStartupFailure(const QString &reason);
