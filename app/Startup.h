#pragma once

#include <QString>
#include <QStringList>

class CSetupConfig;

// The steps of main's start-up sequence.

// "--help" or "-h" anywhere among the arguments.
bool WantsUsage(int argc, char **argv);
void PrintUsage();

// An unattended run started where no display exists (over SSH, say) runs offscreen instead of
// failing for want of a platform plugin.
void ChoosePlatformForUnattendedRun(int argc);

void SetUpApplicationLook();                    // "Fusion" style, 12-point font
bool SelectBrand();                             // brand file first, then the executable's name
QStringList ArgumentList(int argc, char **argv);  // the arguments after the program name
void WaitForConfiguration(const CSetupConfig &config);
void ApplyBrandColours();                       // palette and style sheet from the brand colours
QString StyleSheet();
QString StartupFailureReason(const CSetupConfig &config);
void ShowNoConnectionMessage();
