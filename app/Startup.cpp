#include "app/Startup.h"

#include "app/ExitCodes.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QStyleFactory>
#include <QThread>

#include <cstdio>
#include <cstring>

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
}  // namespace

bool WantsUsage(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

void PrintUsage()
{
    std::printf(
        "Usage: setup_win_<brand> [APPLICATION...]\n"
        "\n"
        "Without arguments the installer opens its window. With arguments it installs the named\n"
        "applications without a window, together with the device configuration tool and the\n"
        "common packages, and prints \"Installation...\" and the result on standard output.\n"
        "\n"
        "Applications: Kestrel Orbis Orbis2 Quill Nimbus Vesper (other words are ignored)\n"
        "\n"
        "Environment:\n"
        "  VXSETUP_SERVER_URL  base URL of the file server (built in: %s)\n"
        "\n"
        "Exit codes:\n"
        "  %d  everything chosen was installed\n"
        "  %d  start-up failed: no brand, or the file server could not be reached\n"
        "  %d  no administrator rights (sudo asks for a password nobody can type)\n"
        "  %d  installed, but some files could not be fetched (listed in the output)\n"
        "  %d  the installation failed\n",
        qPrintable(ServerBaseUrlFromEnvironment()), ExitSuccess, ExitStartupFailed, ExitInvalidPassword,
        ExitMissingFiles, ExitRunFailed);
}

void ChoosePlatformForUnattendedRun(int argc)
{
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (argc > 1 && noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

QStringList ArgumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void WaitForConfiguration(const CSetupConfig &config)
{
    while (!config.m_done) {
        QThread::msleep(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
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

QString StartupFailureReason(const CSetupConfig &config)
{
    static const char *const wanted[] = {"the brand file", "the brand file", "Versions.ini", "the logo"};
    return QString("Start-up failed: could not obtain %1 from %2")
        .arg(wanted[qBound(0, config.m_step, 3)], g_serverBaseUrl);
}

void ShowNoConnectionMessage()
{
    QMessageBox box;
    box.setWindowTitle("ERROR");
    box.setText("Requires an internet connection to continue the installation...");
    box.setIconPixmap(QPixmap(":/Setup/Images/NoInternet.png"));
    box.exec();
}
