// Saves pictures of the installer's pages for review: the configuration page (Default and
// Custom), the Uninstall confirmation, the directory page, the progress page during a download
// with the cancel question over it, the closing text, the password dialog, and the Custom and
// directory pages in every other language (the window keeps one size throughout). It serves a
// sample file tree itself and holds one package half-way while the progress page is pictured.
// The run goes through the real start-up; it only downloads and copies (no platform steps),
// into a temporary folder, so nothing is installed. Every page must be reached: otherwise it
// stops with the page's name and exit code 1.
//   screenshots --www DIR OUTDIR   (DIR holds Setup_install/, as tools/sample_repo writes it)
#include "CHeldFileServer.h"

#include "app/Resources.h"
#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "download/CDlProgressBarWnd.h"
#include "install/CSetupManager.h"
#include "install/unix/CPwdDlg.h"
#include "ui/Setup.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

const char *const Usage =
    "usage: screenshots --www DIR OUTDIR\n"
    "Saves PNG pictures of every page of the installer's window into OUTDIR, from a run against\n"
    "the sample file tree in DIR (DIR/Setup_install/, as tools/sample_repo writes it, best with\n"
    "--payload-mib 8 or more). Nothing is installed. Exit code 1 names the page that was not\n"
    "reached.\n";
// Large enough (with sample_repo's --payload-mib) for the transfer to show as one under way.
const char *const HeldPackage = "Kestrel.zip";
const int PageBoundMs = 60000;  // a page that takes longer is not coming

QString g_outDir;
CSetupManager *g_manager = nullptr;  // its temporary folder goes when the tool stops early

[[noreturn]] void Stop(const QString &text)
{
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(text));
    if (g_manager)
        g_manager->RemoveTempDir();
    std::exit(1);
}

// Downloads and copies like an installation, without any platform step; the Linux package of
// the first application comes last, as a large item.
class DownloadOnlyManager : public CSetupManager
{
public:
    void StartInstall(bool consoleMode) override
    {
        CSetupManager::StartInstall(consoleMode);
        m_queue << g_serverBaseUrl + "Lin/" + HeldPackage;
        BeginDownloads();
    }
};

// Lets events through until the page is there; false when it does not come: it cannot any
// more (`over`) or it takes too long.
bool Reach(const std::function<bool()> &reached, const std::function<bool()> &over = []() { return false; })
{
    QDeadlineTimer bound(PageBoundMs);
    while (!reached() && !over() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return reached();
}

// Saves the picture once the page is there; a page not reached ends the tool.
void Capture(QWidget &widget, const QString &name, const std::function<bool()> &reached,
             const std::function<bool()> &over = []() { return false; })
{
    if (!Reach(reached, over))
        Stop("page not reached: " + name);
    QCoreApplication::processEvents();  // laid out and painted
    const QString path = g_outDir + "/" + name + ".png";
    if (!widget.grab().save(path))
        Stop("could not save " + path);
    std::printf("saved %s (%dx%d)\n", qPrintable(path), widget.width(), widget.height());
}

QMessageBox *OpenQuestion(Setup &wizard)
{
    for (QMessageBox *box : wizard.findChildren<QMessageBox *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

void AnswerNo(Setup &wizard)
{
    if (QMessageBox *box = OpenQuestion(wizard))
        box->button(QMessageBox::No)->click();
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (args.size() != 4 || args[1] != "--www") {
        std::fputs(Usage, stderr);
        return 2;
    }
    g_outDir = args[3];
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", qPrintable(g_outDir));
        return 1;
    }
    CHeldFileServer server(args[2], HeldPackage);
    if (!server.Listen()) {
        std::fputs("screenshots: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    g_serverBaseUrl = server.BaseUrl() + "Setup_install/";
    InitResources();
    SetUpApplicationLook();
    SetBrand(1);
    QTemporaryDir installDir;
    auto *manager = new DownloadOnlyManager;
    g_manager = manager;
    CSetupConfig config(manager);
    config.Start();
    WaitForConfiguration(config);
    if (!config.m_ok)
        Stop("start-up failed: " + config.m_failure);
    ApplyBrandColours();
    manager->SetInstallDir(installDir.path() + "/Solvane");
    if (!QDir().mkpath(manager->m_installDir))
        Stop("cannot make " + manager->m_installDir);
    Setup wizard(manager, nullptr);
    wizard.show();
    Capture(wizard, "1-configuration-default", [&]() { return wizard.m_summaryLabel->isVisible(); });
    wizard.m_customRadio->click();
    Capture(wizard, "2-configuration-custom", [&]() { return wizard.m_corvinToolBox->isVisible(); });
    wizard.m_uninstallRadio->click();
    wizard.m_nextButton->click();
    Reach([&]() { return OpenQuestion(wizard) != nullptr; });
    QMessageBox *question = OpenQuestion(wizard);
    Capture(question ? *static_cast<QWidget *>(question) : wizard, "3-uninstall-confirmation",
            [&]() { return question && question->isVisible(); });
    AnswerNo(wizard);
    wizard.m_defaultRadio->click();
    wizard.m_nextButton->click();
    Capture(wizard, "4-directory", [&]() { return wizard.m_dirPage->isVisible(); });
    wizard.m_nextButton->click();
    // The held package stops half-way: the picture shows a transfer that is under way.
    Capture(
        wizard, "5-progress",
        [&]() {
            return server.m_holding && wizard.m_progressWnd->m_received >= server.m_heldHalf
                   && wizard.m_statusLabel->text().endsWith(QString(HeldPackage).section('.', 0, 0));
        },
        [&]() { return !wizard.m_busy; });
    wizard.m_closeButton->click();
    question = OpenQuestion(wizard);
    Capture(question ? *static_cast<QWidget *>(question) : wizard, "6-cancel-question",
            [&]() { return question && question->isVisible(); });
    AnswerNo(wizard);
    server.Release();
    Capture(wizard, "7-closing", [&]() { return !wizard.m_busy && server.m_heldAsked; });
    CPwdDlg dialog(&wizard, "ann");
    dialog.SetWrongTry(true);
    dialog.show();
    Capture(dialog, "8-password", [&]() { return dialog.isVisible(); });
    dialog.hide();
    wizard.m_previousButton->click();
    for (int language = 1; language < LanguageCount; ++language) {
        const QString suffix = QString("-%1").arg(language, 2, 10, QLatin1Char('0'));
        wizard.m_languageCombo->setCurrentIndex(language);
        wizard.m_customRadio->click();
        Capture(wizard, "9-custom" + suffix,
                [&]() { return wizard.m_configPage->isVisible() && GetLanguage() == language; });
        wizard.m_nextButton->click();
        Capture(wizard, "10-directory" + suffix, [&]() { return wizard.m_dirPage->isVisible(); });
        wizard.m_previousButton->click();
    }
    manager->RemoveTempDir();
    return 0;
}
