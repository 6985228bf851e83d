// Saves pictures of the installer's pages for review: the configuration page (Default and
// Custom), the directory page, the progress page during a download, the closing text, the
// password dialog, and the Custom and directory pages in every other language (the window
// must keep one size throughout). It goes through the real start-up against the file server named by
// VXSETUP_SERVER_URL; the run only downloads and copies (no platform steps), into a
// temporary folder, so nothing is installed.
//   screenshots OUTDIR   (under Xvfb; see scripts/screenshots)
#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "download/CDlProgressBarWnd.h"
#include "install/CSetupManager.h"
#include "install/unix/CPwdDlg.h"
#include "ui/Setup.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

QString g_outDir;

// Downloads and copies like an installation, without any platform step.
class DownloadOnlyManager : public CSetupManager
{
public:
    void StartInstall(bool consoleMode) override
    {
        CSetupManager::StartInstall(consoleMode);
        BeginDownloads();
    }
};

bool Save(QWidget &widget, const QString &name)
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    const QString path = g_outDir + "/" + name;
    const bool ok = widget.grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "could not save", qPrintable(path), widget.width(), widget.height());
    return ok;
}

bool WaitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return condition();
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots OUTDIR\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    InitResources();
    SetUpApplicationLook();
    SetBrand(1);
    QTemporaryDir installDir;
    auto *manager = new DownloadOnlyManager;
    CSetupConfig config(manager);
    config.Start();
    WaitForConfiguration(config);
    if (!config.m_ok) {
        std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(config.m_failure));
        return 1;
    }
    ApplyBrandColours();
    manager->SetInstallDir(installDir.path() + "/Solvane");
    if (!QDir().mkpath(manager->m_installDir)) {
        std::fprintf(stderr, "Cannot make %s\n", qPrintable(manager->m_installDir));
        return 1;
    }
    Setup wizard(manager, nullptr);
    wizard.show();
    bool ok = Save(wizard, "1-configuration-default.png");
    wizard.m_customRadio->click();
    ok = Save(wizard, "2-configuration-custom.png") && ok;
    wizard.m_defaultRadio->click();
    wizard.m_nextButton->click();
    ok = Save(wizard, "3-directory.png") && ok;
    wizard.m_nextButton->click();
    WaitFor([&]() { return wizard.m_progressWnd->m_bar->value() >= 20; }, 60000);
    ok = Save(wizard, "4-progress.png") && ok;
    WaitFor([&]() { return !wizard.m_busy; }, 120000);
    ok = Save(wizard, "5-closing.png") && ok;
    CPwdDlg dialog(&wizard, "ann");
    dialog.show();
    ok = Save(dialog, "6-password.png") && ok;
    dialog.hide();
    wizard.m_previousButton->click();
    for (int language = 1; language < LanguageCount; ++language) {
        wizard.m_languageCombo->setCurrentIndex(language);
        wizard.m_customRadio->click();
        ok = Save(wizard, QString("7-custom-%1.png").arg(language, 2, 10, QLatin1Char('0'))) && ok;
        wizard.m_nextButton->click();
        ok = Save(wizard, QString("8-directory-%1.png").arg(language, 2, 10, QLatin1Char('0'))) && ok;
        wizard.m_previousButton->click();
    }
    manager->RemoveTempDir();
    return ok ? 0 : 1;
}
