// Drives one real installation or uninstallation the way the wizard does, for the end-to-end
// tests (Linux in the sandbox; macOS with VXSETUP_PLATFORM=macos): start-up against the
// server, the choices from the command line, and the password dialog answered with the lines
// read from standard input (the line "<cancel>" presses Cancel).
//   vx_linux_run install|uninstall [--console] [--apps Kestrel,Vesper] [--no-manuals]
//                [--no-profiles] [--no-drivers]
// Prints the closing text; the exit code is the manager's result (90: start-up failed).
#include "app/Resources.h"
#include "app/RunRecords.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "install/CSetupManager.h"
#include "install/PlatformManager.h"
#include "install/unix/CPwdDlg.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void AnswerPasswordDialogs(QApplication &app)
{
    auto *timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, []() {
        auto *dialog = qobject_cast<CPwdDlg *>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        std::fputs(dialog->m_wrongTryLabel->isHidden() ? "password dialog\n" : "password dialog after a wrong try\n",
                   stderr);
        std::string line;
        std::getline(std::cin, line);
        QDialogButtonBox *buttons = dialog->findChild<QDialogButtonBox *>();
        if (line == "<cancel>") {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        dialog->m_passwordEdit->setText(QString::fromStdString(line));
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    timer->start(20);
}

void ApplyChoices(const QStringList &args)
{
    const QStringList apps = args.contains("--apps") ? args.value(args.indexOf("--apps") + 1).split(',') : QStringList();
    for (AppInfo &app : g_apps)
        app.selectedName = apps.contains(app.key) ? app.displayName : QString();
    g_corvinToolSelected = g_corvinToolName;
    g_installSoftware = !apps.isEmpty();
    g_installManuals = !args.contains("--no-manuals");
    g_installProfiles = !args.contains("--no-profiles");
    g_installDrivers = !args.contains("--no-drivers");
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the password dialog is the only window
    InitResources();
    LoadTranslations(":/Setup/Resources/");
    const QStringList args = app.arguments();
    SetBrand(1);
    const std::unique_ptr<CSetupManager> owned(CreatePlatformManager());
    CSetupConfig config(owned.get());
    OpenRunLog(*config.m_manager, QString());
    config.Start();
    while (!config.m_done) {
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }
    if (!config.m_ok)
        return 90;
    CSetupManager *manager = owned.get();
    const bool console = args.contains("--console");
    QObject::connect(manager, &CSetupManager::message, [console](const QString &text) {
        if (!console)
            std::printf("%s\n", qPrintable(text));
    });
    QObject::connect(manager, &CSetupManager::done, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    AnswerPasswordDialogs(app);
    QTimer::singleShot(0, [&]() {
        if (args.value(1) == "uninstall") {
            for (AppInfo &a : g_apps)
                a.selectedName = a.displayName;
            g_corvinToolSelected = g_corvinToolName;
            manager->Uninstall(false);
        } else {
            ApplyChoices(args);
            manager->StartInstall(console);
        }
    });
    app.exec();
    manager->RemoveTempDir();  // as the wizard does when it closes
    std::fflush(stdout);
    return manager->m_result;
}
