#include "app/ExitCodes.h"

int ExitCodeFor(CSetupManager::RunResult result)
{
    switch (result) {
    case CSetupManager::Succeeded: return ExitSuccess;
    case CSetupManager::MissingFiles: return ExitMissingFiles;
    case CSetupManager::InvalidPassword: return ExitInvalidPassword;
    case CSetupManager::AnotherRun: return ExitAnotherRun;
    case CSetupManager::RestartRequired: return ExitRestartRequired;
    case CSetupManager::Failed:
    case CSetupManager::NotRun: break;
    }
    return ExitRunFailed;
}

QString ExitCodeWord(int exitCode)
{
    switch (exitCode) {
    case ExitSuccess: return "success";
    case ExitStartupFailed: return "startup-failed";
    case ExitInvalidPassword: return "no-rights";
    case ExitMissingFiles: return "incomplete";
    case ExitRunFailed: return "failed";
    case ExitRestartRequired: return "restart-required";
    default: return "interrupted";
    }
}
