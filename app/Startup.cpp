#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "download/CSystemProxyFactory.h"
#include "download/ManifestItems.h"
#include "install/CRunLog.h"
#include "install/CSetupManager.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QUrl>

#include <cstdio>

namespace {
const char *StyleSheetTemplate =
    "QPushButton { background: %1 }"
    "QCheckBox::indicator:unchecked { image: url(:/Setup/Images/CheckBoxUncheck.png); }"
    "QCheckBox::indicator:unchecked:hover { image: url(:/Setup/Images/CheckBoxUncheck.png); }"
    "QCheckBox::indicator:checked { image: url(:/Setup/Images/CheckBoxChecked.png); }"
    "QCheckBox::indicator:checked:hover { image: url(:/Setup/Images/CheckBoxChecked.png); }"
    "QCheckBox::indicator:checked:pressed { image: url(:/Setup/Images/CheckBoxChecked.png); }"
    "QRadioButton::indicator:unchecked { image: url(:/Setup/Images/RadioUncheck.png); }"
    "QRadioButton::indicator:unchecked:hover { image: url(:/Setup/Images/RadioUncheck.png); }"
    "QRadioButton::indicator:checked { image: url(:/Setup/Images/RadioChecked.png); }"
    "QRadioButton::indicator:checked:hover { image: url(:/Setup/Images/RadioChecked.png); }"
    "QRadioButton::indicator:checked:pressed { image: url(:/Setup/Images/RadioChecked.png); }";
// X11 and Wayland only: elsewhere the system's own platform plugin always has a screen.
bool NoDisplaySet()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return false;
#endif
}
}  // namespace

void PrintUsage(std::FILE *to)
{
    std::fprintf(to,
        "Usage: setup_win_<brand> [--server URL] [--log FILE] [--report FILE] [APPLICATION...]\n"
        "       setup_win_<brand> [--server URL] [--log FILE] [--report FILE] --uninstall [--quiet]\n"
        "       setup_win_<brand> --help | --version\n"
        "\n"
        "Without arguments the installer opens its window. With application keys it installs the\n"
        "named applications without a window, together with the device configuration tool and the\n"
        "common packages, and prints \"Installation...\" and the result on standard output.\n"
        "--uninstall removes the whole installation: with --quiet or without a display it runs\n"
        "without a window and prints \"Uninstallation...\" and the result; else the window opens\n"
        "on its Uninstall choice.\n"
        "\n"
        "Applications: Kestrel Orbis Orbis2 Quill Nimbus Vesper (as written here; the brand may\n"
        "offer fewer, and any other word is refused)\n"
        "\n"
        "Options:\n"
        "%s"
        "\n"
        "Environment:\n"
        "  VXSETUP_SERVER_URL  base URL of the file server (built in: %s)\n"
        "                      sudo drops it from the environment: use --server under sudo\n"
        "  http_proxy, https_proxy, no_proxy  the proxy to use (http://[USER:PASSWORD@]HOST:PORT)\n"
        "\n"
        "Exit codes:\n"
        "  %d  everything chosen was installed\n"
        "  %d  start-up failed: a wrong command line, no display for the window, no brand, the file\n"
        "     server could not be reached or answered with something unusable, or an application\n"
        "     the brand does not offer\n"
        "  %d  no administrator rights (run as root, or with sudo that asks no password)\n"
        "  %d  installed, but some files could not be fetched (listed in the output)\n"
        "  %d  the installation failed (cancelled, or nothing chosen could be installed), or the\n"
        "     uninstallation did not remove everything\n"
        "  %d  another installation works in the same install folder; nothing was touched\n",
        qPrintable(OptionsUsage()), qPrintable(ServerBaseUrlFromEnvironment()), ExitSuccess, ExitStartupFailed, ExitInvalidPassword,
        ExitMissingFiles, ExitRunFailed, ExitAnotherRun);
}

void PrintUsageHint(const char *programPath)
{
    const QString program = QString::fromLocal8Bit(programPath).section('/', -1);
    std::fprintf(stderr, "Applications: Kestrel Orbis Orbis2 Quill Nimbus Vesper; '%s --help' shows the usage.\n",
                 qPrintable(program));
}

void PrintVersion()
{
    std::printf("vxsetup %s\n", VXSETUP_VERSION);
}

void ChoosePlatformForUnattendedRun(bool unattended)
{
    if (unattended && NoDisplaySet())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool DisplayMissing(bool platformChosen)
{
    return !platformChosen && NoDisplaySet();
}

void PrintDisplayMissing(const char *programPath)
{
    const QString program = QString::fromLocal8Bit(programPath).section('/', -1);
    std::fprintf(stderr,
                 "%s: no display for the window (DISPLAY is not set); to install without one, name the "
                 "applications, for example: %s Kestrel Vesper\n",
                 qPrintable(program), qPrintable(program));
}

void SetUpApplicationLook()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setFont(QFont(QApplication::font().family(), 12));
}

bool SelectBrand()
{
    return SelectBrandByCfgFile() || SelectBrandByExecutablePath(QCoreApplication::applicationFilePath());
}

// Each start-up file is handled as soon as it has arrived; the loop ends with the conversation.
void WaitForConfiguration(const CSetupConfig &config)
{
    if (config.m_done)
        return;
    QEventLoop loop;
    QObject::connect(&config, &CSetupConfig::ended, &loop, &QEventLoop::quit);
    loop.exec();
}

QString ConnectingText(const QString &serverUrl)
{
    const QUrl url(serverUrl);
    const QString server = url.port() < 0 ? url.host() : QString("%1:%2").arg(url.host()).arg(url.port());
    return GetTranslation(908).arg(server.isEmpty() ? serverUrl : server);
}

QWidget *ShowConnectingWindow(const QString &serverUrl)
{
    auto *window = new QLabel(ConnectingText(serverUrl));
    window->setWindowTitle(g_brandName);
    window->setAlignment(Qt::AlignCenter);
    window->setMargin(24);
    window->show();
    // Painted now: the event loop may not run again before the first answer arrives.
    QCoreApplication::processEvents();
    return window;
}

void PrintStartupFailure(const QString &reason)
{
    std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(reason));
    std::fflush(stderr);
}

void ApplyBrandColours()
{
    QPalette palette(g_baseColor);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, QBrush(g_baseColor));
        palette.setBrush(group, QPalette::Text, QBrush(g_textColor));
        palette.setBrush(group, QPalette::ButtonText, QBrush(g_textColor));
        palette.setBrush(group, QPalette::WindowText, QBrush(g_textColor));
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(StyleSheet());
}

QString StyleSheet()
{
    return QString(StyleSheetTemplate).arg(g_buttonColor.name(), 0, QLatin1Char(' '));
}

QString UnofferedApplications(const QStringList &keys)
{
    QStringList unoffered, offered;
    for (const AppInfo &app : g_apps)
        if (!app.displayName.isEmpty())
            offered << app.key;
    for (const QString &key : keys)
        if (!offered.contains(key) && !unoffered.contains(key))
            unoffered << key;
    if (unoffered.isEmpty())
        return QString();
    return QString("this brand does not offer %1; it offers: %2").arg(unoffered.join(", "), offered.join(" "));
}

int VerifyInstallation(CSetupManager &manager, QString *reason)
{
    QStringList differences;
    const bool found = manager.VerifyInstallation(&differences);
    if (!found)
        *reason = "no installation of " + g_brandName + " with receipts was found";
    else if (!differences.isEmpty())
        *reason = QString("%1 installed files differ from their receipts").arg(differences.size());
    QString text = differences.join('\n') + (differences.isEmpty() ? "" : "\n");
    text += found && differences.isEmpty() ? QString("Verified: every installed file matches its receipt")
                                           : *reason + (found ? "; --repair fetches their packages again" : "");
    const QByteArray bytes = text.toUtf8() + "\n";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    g_runLog.Write("Verification: " + text);
    return reason->isEmpty() ? ExitSuccess : ExitMissingFiles;
}

QStringList InstalledApplicationKeys()
{
    QStringList keys;
    for (const AppInfo &app : g_apps)
        if (!app.installedVersion.isEmpty() && !app.displayName.isEmpty())
            keys << app.key;
    return keys;
}

void LogStartupDone()
{
    const QString proxy = CSystemProxyFactory::Describe(QUrl(g_serverBaseUrl));
    g_runLog.Write(QString("Start-up: brand file and versions from %1 (%2)")
                       .arg(g_serverBaseUrl, proxy.isEmpty() ? QString("no proxy") : "through the " + proxy));
    g_runLog.Write(Verifying() ? QString("Start-up: the server's manifest (serial %1) is signed by a trusted key")
                                     .arg(g_manifest.Serial())
                               : UnsignedServerText());
}

void FillStartupFailureBox(QMessageBox &box, const CSetupConfig &config)
{
    box.setWindowTitle("ERROR");
    if (config.m_unusableAnswer) {
        box.setIcon(QMessageBox::Critical);
        box.setText("Start-up failed: " + CRunLog::HidePasswords(config.m_failure));
    } else {
        box.setText("Requires an internet connection to continue the installation...");
        box.setInformativeText("Start-up failed: " + CRunLog::HidePasswords(config.m_failure));
        box.setIconPixmap(QPixmap(":/Setup/Images/NoInternet.png"));
    }
}

bool ShowStartupFailure(const CSetupConfig &config, bool offerUninstall)
{
    QMessageBox box;
    FillStartupFailureBox(box, config);
    box.setStandardButtons(QMessageBox::Ok);
    QAbstractButton *uninstall = nullptr;
    if (offerUninstall && !config.m_manager->m_previousDir.isEmpty()) {
        const QString text = GetTranslation(730);
        uninstall = box.addButton(text.contains('&') ? text : "&" + text, QMessageBox::DestructiveRole);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return uninstall && box.clickedButton() == uninstall;
}

QString UninstallWithoutServer(CSetupConfig &config)
{
    const QString note = "The server gave nothing usable (" + CRunLog::HidePasswords(config.m_failure)
                         + "); uninstalling what the receipts list, without the menu entries the brand file names";
    std::fprintf(stderr, "%s\n", qPrintable(note));
    g_runLog.Write(note);
    config.StartWithoutServer();
    return note;
}
