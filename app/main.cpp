#include "app/ExitCodes.h"
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/CSetupConfig.h"
#include "install/CSetupManager.h"
#include "ui/Setup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char **argv)
{
    if (WantsUsage(argc, argv)) {
        PrintUsage();
        return 0;
    }
    const bool unattended = argc > 1;
    ChoosePlatformForUnattendedRun(argc);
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
    const QStringList args = ArgumentList(argc, argv);
    CSetupConfig config;
    config.Start();
    WaitForConfiguration(config);
    if (!config.m_ok) {
        if (args.isEmpty())
            ShowNoConnectionMessage();
        else
            std::fprintf(stderr, "%s\n", qPrintable(StartupFailureReason(config)));
        config.m_manager->RemoveTempDir();
        return args.isEmpty() ? 0 : ExitStartupFailed;
    }
    ApplyBrandColours();
    Setup wizard(config.m_manager, nullptr);
    if (args.isEmpty()) {
        wizard.show();
    } else {
        wizard.hide();
        wizard.RunUnattended(args);
    }
    return app.exec();
}
