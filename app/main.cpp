#include "app/BuiltInTrustKeys.h"
#include "app/CToolkitMessages.h"
#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/RunRecords.h"
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "download/CKeyList.h"
#include "download/CManifest.h"
#include "download/CSystemProxyFactory.h"
#include "install/CRunLog.h"
#include "install/CSetupManager.h"
#include "install/PlatformManager.h"
#include "ui/Setup.h"
#include "ui/Translation.h"
#ifdef Q_OS_UNIX
#include "app/unix/CInterruptCleanup.h"
#endif
#ifdef Q_OS_WIN
#include "app/win/Console.h"
#include "app/win/DllSearch.h"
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
#ifdef Q_OS_WIN
    RestrictDllSearch();
    AttachParentConsole();
#endif
#ifdef VXSETUP_TEST_PAUSE_POINTS
    InstallTestPausePoints();
#endif
    CToolkitMessages::Install();
    const CommandLine line = ParseCommandLine(argc, argv);
#ifdef Q_OS_WIN
    WriteStandardErrorInUtf8();
#endif
    if (line.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (line.version) {
        PrintVersion();
#ifdef Q_OS_WIN
        std::printf("%s\n", ProgramFileVersion());
#endif
        return 0;
    }
    const QString platformRefusal = PlatformRefusal();
    if (!platformRefusal.isEmpty()) {
        PrintStartupFailure(platformRefusal);
        return ExitStartupFailed;
    }
    SetRunReportFile(line.reportFile);
    const QString folderProblem = MakeRecordFolders(line.logFile, line.reportFile);
    if (!folderProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(folderProblem));
        FinishRunRecords(ExitStartupFailed, folderProblem);
        return ExitStartupFailed;
    }
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(line.error));
        PrintUsageHint(argv[0]);
        FinishRunRecords(ExitStartupFailed, line.error);
        return ExitStartupFailed;
    }
    if (!line.serverUrl.isEmpty())
        g_serverBaseUrl = line.serverUrl;
    if (line.driverTimeoutSeconds > 0)
        g_driverTimeoutSeconds = line.driverTimeoutSeconds;
    const QString platformProblem = PlatformProblem();
    if (!platformProblem.isEmpty()) {
        PrintStartupFailure(platformProblem);
        FinishRunRecords(ExitStartupFailed, platformProblem);
        return ExitStartupFailed;
    }
    // An uninstallation without a display (or with --quiet) has no window, like an installation
    // of named applications.
    const bool unattended = !line.apps.isEmpty() || line.quiet || line.verify || line.repair
                            || (line.uninstall && DisplayMissing(line.platformChosen));
    if (!unattended && DisplayMissing(line.platformChosen)) {
        PrintDisplayMissing(argv[0]);
        FinishRunRecords(ExitStartupFailed, "no display for the window (DISPLAY is not set)");
        return ExitStartupFailed;
    }
    ChoosePlatformForUnattendedRun(unattended);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // At 144 dpi the scale is 1.5, not rounded to 2: rounded, a 1280x800 screen is 640x400 to
    // the window, which then scrolls with its logo cut.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    InitResources();
    CSystemProxyFactory::Install();
    g_trustKeys = BuiltInTrustKeys();
    g_channel = BuiltInChannel();
    g_rootThreshold = BuiltInRootThreshold();
    SetUpApplicationLook();
    if (!SelectBrand()) {
        const char *reason = "no brand file beside the program and no brand tag in its name";
        PrintStartupFailure(reason);
        if (!unattended)
            QMessageBox::information(nullptr, "ERROR", "OEM", QMessageBox::Ok, QMessageBox::NoButton);
        FinishRunRecords(ExitStartupFailed, reason);
        return ExitStartupFailed;
    }
    // Owned here until the wizard takes it over, so a failed start-up deletes it too.
    std::unique_ptr<CSetupManager> manager(CreatePlatformManager());
    CSetupConfig config(manager.get());
    OpenRunLog(*config.m_manager, line.logFile);
    SetRunReportFile(line.reportFile);
    if (line.verify) {
        // Needs nothing from the server and changes nothing.
        QString reason;
        const int exitCode = VerifyInstallation(*config.m_manager, &reason);
        FinishRunRecords(*config.m_manager, exitCode, reason);
        return exitCode;
    }
#ifdef Q_OS_UNIX
    CInterruptCleanup interruptCleanup(config.m_manager);  // Ctrl-C and kill clean up too
#endif
    std::unique_ptr<QWidget> connecting;
    if (!unattended) {
        InitLanguage();
        connecting.reset(ShowConnectingWindow(g_serverBaseUrl));
    }
    // Closing the connecting window must not end the wait as if the start-up had failed.
    QApplication::setQuitOnLastWindowClosed(false);
    config.Start();
    WaitForConfiguration(config);
    // An uninstallation goes on without the server: what it removes is what the receipts list.
    QString offline;
    if (!config.m_ok && line.uninstall)
        offline = UninstallWithoutServer(config);
    connecting.reset();
    QApplication::setQuitOnLastWindowClosed(true);
    const QString refusal = config.m_ok && unattended ? UnofferedApplications(line.apps) : QString();
    // An uninstallation needs nothing from the server: the install log and the receipts tell
    // what is installed.
    const bool offlineUninstall = !config.m_ok && line.uninstall;
    if (offlineUninstall)
        g_runLog.Write("The file server cannot be reached (" + CRunLog::HidePasswords(config.m_failure)
                       + "); the uninstallation goes on from the install log and the receipts");
    if ((!config.m_ok && !offlineUninstall) || !refusal.isEmpty()) {
        const QString reason = CRunLog::HidePasswords(config.m_ok ? refusal : config.m_failure);
        g_runLog.Write("Start-up failed: " + reason);
        PrintStartupFailure(reason);
        // The window's box offers to uninstall what is installed here all the same.
        if (!unattended && ShowStartupFailure(config, offline.isEmpty()))
            offline = UninstallWithoutServer(config);
        if (!config.m_ok || !refusal.isEmpty()) {
            config.m_manager->RemoveTempDir();
            FinishRunRecords(*config.m_manager, ExitStartupFailed, reason);
            return ExitStartupFailed;
        }
    }
    if (offline.isEmpty())
        LogStartupDone();
    ApplyBrandColours();
    Setup wizard(manager.release(), nullptr);  // deletes it when it closes
    if (unattended) {
        wizard.hide();
        if (line.uninstall) {
            wizard.RunUnattendedUninstall();
        } else if (line.repair) {
            wizard.m_manager->m_repairOnly = true;
            wizard.RunUnattended(InstalledApplicationKeys());
        } else {
            wizard.RunUnattended(line.apps);
        }
        return app.exec();
    }
    if (!offline.isEmpty())
        wizard.OfferOnlyUninstall(offline);
    else if (line.uninstall)
        wizard.ChooseUninstall();
    wizard.show();
    app.exec();
    return wizard.ExitCode();
}
