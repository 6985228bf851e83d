#include "app/ExitCodes.h"

int ExitCodeFor(CSetupManager::RunResult result)
{
    switch (result) {
    case CSetupManager::Succeeded: return ExitSuccess;
    case CSetupManager::MissingFiles: return ExitMissingFiles;
    case CSetupManager::InvalidPassword: return ExitInvalidPassword;
    case CSetupManager::AnotherRun: return ExitAnotherRun;
    case CSetupManager::Failed:
    case CSetupManager::NotRun: break;
    }
    return ExitRunFailed;
}
