#pragma once

#include "install/CSetupManager.h"

// Exit codes of the unattended run, for deployment scripts.
enum ExitCode {
    ExitSuccess = 0,          // everything queued was installed
    ExitStartupFailed = 2,    // no brand, or the file server could not be reached
    ExitInvalidPassword = 3,  // no administrator rights
    ExitMissingFiles = 4,     // installed, but some files could not be fetched
    ExitRunFailed = 5,        // the run was cancelled
    ExitAnotherRun = 6,       // another installation works in the same install folder
    ExitRestartRequired = 3010,  // everything done; Windows must restart to finish (as installers say it)
};

int ExitCodeFor(CSetupManager::RunResult result);
// The word for an exit code in the run report: "success", "incomplete", ...
QString ExitCodeWord(int exitCode);
