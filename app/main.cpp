#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/RunRecords.h"
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/CSetupConfig.h"
#include "download/CSystemProxyFactory.h"
#include "install/CRunLog.h"
#include "install/CSetupManager.h"
#include "install/PlatformManager.h"
#include "ui/Setup.h"
#ifdef Q_OS_UNIX
#include "app/unix/CInterruptCleanup.h"
#endif

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char **argv)
{
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (line.version) {
        PrintVersion();
        return 0;
    }
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(line.error));
        PrintUsageHint(argv[0]);
        return ExitStartupFailed;
    }
    const QString platformProblem = PlatformProblem();
    if (!platformProblem.isEmpty()) {
        std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(platformProblem));
        return ExitStartupFailed;
    }
    const bool unattended = !line.apps.isEmpty();
    if (!unattended && DisplayMissing(line.platformChosen)) {
        PrintDisplayMissing(argv[0]);
        return ExitStartupFailed;
    }
    ChoosePlatformForUnattendedRun(unattended);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    InitResources();
    CSystemProxyFactory::Install();
    SetUpApplicationLook();
    if (!SelectBrand()) {
        if (unattended) {
            std::fprintf(stderr, "Start-up failed: no brand file beside the program and no brand tag in its name\n");
            return ExitStartupFailed;
        }
        QMessageBox::information(nullptr, "ERROR", "OEM", QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    }
    CSetupConfig config;
    OpenRunLog(*config.m_manager, line.logFile);
    SetRunReportFile(line.reportFile);
#ifdef Q_OS_UNIX
    CInterruptCleanup interruptCleanup(config.m_manager);  // Ctrl-C and kill clean up too
#endif
    config.Start();
    WaitForConfiguration(config);
    const QString refusal = config.m_ok && unattended ? UnofferedApplications(line.apps) : QString();
    if (!config.m_ok || !refusal.isEmpty()) {
        const QString reason = CRunLog::HidePasswords(config.m_ok ? refusal : config.m_failure);
        g_runLog.Write("Start-up failed: " + reason);
        if (unattended)
            std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(reason));
        else
            ShowStartupFailure(config);
        config.m_manager->RemoveTempDir();
        const int exitCode = unattended ? ExitStartupFailed : 0;
        FinishRunRecords(*config.m_manager, exitCode);
        return exitCode;
    }
    LogStartupDone();
    ApplyBrandColours();
    Setup wizard(config.m_manager, nullptr);
    if (unattended) {
        wizard.hide();
        wizard.RunUnattended(line.apps);
    } else {
        wizard.show();
    }
    return app.exec();
}
