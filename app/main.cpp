#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "install/CSetupManager.h"
#include "install/PlatformManager.h"
#include "ui/Setup.h"
#include "ui/Translation.h"
#ifdef Q_OS_UNIX
#include "app/unix/CInterruptCleanup.h"
#endif
#ifdef VXSETUP_TEST_PAUSE_POINTS
#include "app/unix/TestPausePoints.h"
#endif

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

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
        const char *reason = "no brand file beside the program and no brand tag in its name";
        PrintStartupFailure(reason);
        if (!unattended)
            QMessageBox::information(nullptr, "ERROR", "OEM", QMessageBox::Ok, QMessageBox::NoButton);
        return ExitStartupFailed;
    }
    CSetupConfig config;
#ifdef Q_OS_UNIX
    CInterruptCleanup interruptCleanup(config.m_manager);  // Ctrl-C and kill clean up too
#endif
    std::unique_ptr<QWidget> connecting;
    if (!unattended) {
        InitLanguage();
        connecting.reset(ShowConnectingWindow(ServerBaseUrlFromEnvironment()));
    }
    // Closing the connecting window must not end the wait as if the start-up had failed.
    QApplication::setQuitOnLastWindowClosed(false);
    config.Start();
    WaitForConfiguration(config);
    connecting.reset();
    QApplication::setQuitOnLastWindowClosed(true);
    const QString refusal = config.m_ok && unattended ? UnofferedApplications(line.apps) : QString();
    if (!config.m_ok || !refusal.isEmpty()) {
        PrintStartupFailure(config.m_ok ? refusal : config.m_failure);
        if (!unattended)
            ShowStartupFailure(config);
        config.m_manager->RemoveTempDir();
        return ExitStartupFailed;
    }
    ApplyBrandColours();
    Setup wizard(config.m_manager, nullptr);
    if (unattended) {
        wizard.hide();
        wizard.RunUnattended(line.apps);
        return app.exec();
    }
    wizard.show();
    app.exec();
    return wizard.ExitCode();
}
