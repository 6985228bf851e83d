#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/CSetupConfig.h"
#include "install/CSetupManager.h"
#include "install/PlatformManager.h"
#include "ui/Setup.h"
#ifdef Q_OS_UNIX
#include "app/unix/CInterruptCleanup.h"
#endif
#ifdef VXSETUP_TEST_PAUSE_POINTS
#include "app/unix/TestPausePoints.h"
#endif

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char **argv)
{
#ifdef VXSETUP_TEST_PAUSE_POINTS
    InstallTestPausePoints();
#endif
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
        std::fprintf(stderr, "%s\n\n", qPrintable(line.error));
        PrintUsage(stderr);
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
#ifdef Q_OS_UNIX
    CInterruptCleanup interruptCleanup(config.m_manager);  // Ctrl-C and kill clean up too
#endif
    config.Start();
    WaitForConfiguration(config);
    const QString refusal = config.m_ok && unattended ? UnofferedApplications(line.apps) : QString();
    if (!config.m_ok || !refusal.isEmpty()) {
        if (unattended)
            std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(config.m_ok ? refusal : config.m_failure));
        else
            ShowStartupFailure(config);
        config.m_manager->RemoveTempDir();
        return unattended ? ExitStartupFailed : 0;
    }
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
