#include "install/unix/CLinuxSetupManager.h"

#include "branding/SharedState.h"
#include "install/unix/DesktopEntryText.h"
#include "install/unix/ShellQuote.h"
#include "ui/Translation.h"

#include <QFile>
#include <QTextStream>

namespace {

// Per-application names on Linux, in the order of g_apps.
struct LinuxApp
{
    QString low;  // menu entry base name
    QString mix;  // launcher script and icon base name
    QString exe;  // program file
    QString package;
};

const LinuxApp LinuxApps[AppCount] = {
    {"kestrel", "Kestrel", "Kestrel", "Kestrel.zip"},
    {"orbis", "Orbis", "Orbis", "Orbis.zip"},
    {"orbis2", "Orbis2", "Orbis2", "Orbis2.zip"},
    {"quill", "Quill", "QUILL", "QUILL.zip"},
    {"nimbus", "Nimbus", "Nimbus", "Nimbus.zip"},
    {"vesper", "Vesper", "Vesper", "Vesper.zip"},
};

// USB vendor/product pairs of the maker's interfaces (STMicroelectronics and FTDI controllers).
const char *const UdevRules[] = {
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0483\", ATTRS{idProduct}==\"a7e1\", MODE=\"0666\"\n",
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d0\", MODE=\"0666\"\n",
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d1\", MODE=\"0666\"\n",
};

const QString LauncherLibraryPath = "LD_LIBRARY_PATH=/usr/local/lib/Qt/5.14.2/gcc_64/lib:/usr/local/lib ";

bool Selected(int app)
{
    return !g_apps[app].selectedName.isEmpty();
}

// Writes lines joined by line feeds; a writer that cannot open its file does nothing.
void WriteLines(const QString &path, const QStringList &lines, bool finalLineFeed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << lines.join('\n') << (finalLineFeed ? "\n" : "");
}

}  // namespace

CLinuxSetupManager::CLinuxSetupManager()
{
    m_installDir = "/usr/local/bin/" + g_brandName;
}

QString CLinuxSetupManager::InstallLogPath()
{
    return "/usr/local/" + g_brandName + ".log";
}

void CLinuxSetupManager::MakeDir(const QString &path)
{
    RunSudo("mkdir " + ShellQuote(path));
}

void CLinuxSetupManager::RemoveDir(const QString &path)
{
    RunSudo("rm -r " + ShellQuote(path));
}

void CLinuxSetupManager::MovePath(const QString &from, const QString &to)
{
    RunSudo("mv " + ShellQuote(from) + " " + ShellQuote(to));
}

void CLinuxSetupManager::CopyPackage(const QString &from, const QString &to)
{
    // The install folder was made through sudo; an ordinary user cannot write there.
    RunSudo("cp -n " + ShellQuote(from) + " " + ShellQuote(to));
}

void CLinuxSetupManager::LoadInstallLog()
{
    QFile file(InstallLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int equals = line.indexOf('=');
        if (equals > 0 && line.left(equals) == "Path")
            m_previousDir = line.mid(equals + 1);
    }
}

void CLinuxSetupManager::SaveInstallLog()
{
    // /usr/local belongs to root: written through sudo unless the installer is root already.
    RunSudo("printf '%s' " + ShellQuote("Path=" + m_installDir) + " > " + ShellQuote(InstallLogPath()));
}

void CLinuxSetupManager::CleanPrevious()
{
    // After an earlier run in this process the temporary folder is gone; the script lives there.
    CreateTempDir();
    const QString script = m_tempDir + "/cleanup.sh";
    WriteCleanupScript(script);
    RunScriptSudo(script);
}

void CLinuxSetupManager::RunPostInstall()
{
    const QString script = m_tempDir + "/postinstall.sh";
    WritePostInstallScript(script);
    RunScriptSudo(script);
}

void CLinuxSetupManager::InstallDrivers()
{
    WriteUdevRules();
    const QString script = m_tempDir + "/installdrivers.sh";
    WriteDriversScript(script);
    RunScriptSudo(script);
}

void CLinuxSetupManager::RemoveTempDir()
{
    CSetupManager::RemoveTempDir();
    // What unzip unpacked there through sudo belongs to root.
    if (QFile::exists(m_tempDir))
        RunSudo("rm -rf " + ShellQuote(m_tempDir));
}

bool CLinuxSetupManager::ObtainAdminRights(bool consoleMode)
{
    if (!consoleMode)
        return AskPassword();
    // Unattended: nobody can type a password, so sudo must need none (or we are root).
    return RunsAsRoot() || SudoNeedsNoPassword();
}

void CLinuxSetupManager::StartInstall(bool consoleMode)
{
    if (!ObtainAdminRights(consoleMode)) {
        m_consoleMode = consoleMode;
        EndWithMessage(GetTranslation(736), InvalidPassword);
        return;
    }
    CSetupManager::StartInstall(consoleMode);
    RunSudo("mkdir " + ShellQuote(m_installDir));
    QueueLinuxPackages();
    BeginDownloads();
}

void CLinuxSetupManager::QueueLinuxPackages()
{
    const QString packages = g_serverBaseUrl + "Lin/";
    if (g_installSoftware) {
        m_queue << packages + "Qt.zip";
        for (int app = 0; app < AppCount; ++app) {
            if (!Selected(app))
                continue;
            m_queue << packages + LinuxApps[app].package;
            if (app == Vesper)
                m_queue << packages + "Vesper_Data.zip";
            else
                m_queue << g_serverBaseUrl + "OEM/" + g_brandKey + "/" + LinuxApps[app].mix + ".ico";
        }
        m_queue << packages + "Setup.zip";
    }
    if (g_installDrivers)
        m_queue << packages + "Drivers.zip";
}

void CLinuxSetupManager::FinishInstall(bool ok)
{
    if (ok) {
        emit message(GetTranslation(731));
        if (g_installSoftware) {
            for (int app = 0; app < AppCount; ++app) {
                if (!Selected(app) || app == Vesper)
                    continue;
                WriteDesktopEntry(app);
                WriteLauncher(m_tempDir + "/" + LinuxApps[app].mix + ".sh", LinuxApps[app].exe);
            }
            WriteLauncher(m_tempDir + "/" + g_setupBaseName + ".sh", g_setupBaseName);
            RunPostInstall();
        }
        if (g_installDrivers)
            InstallDrivers();
    }
    CSetupManager::FinishInstall(ok);
}

void CLinuxSetupManager::Uninstall()
{
    if (!AskPassword()) {
        EndWithMessage(GetTranslation(736), InvalidPassword);
        return;
    }
    CSetupManager::Uninstall();
    EndWithMessage(GetTranslation(737));
}

void CLinuxSetupManager::WriteLauncher(const QString &path, const QString &programName)
{
    WriteLines(path, {"#!/bin/sh", "", LauncherLibraryPath + ShellQuote(m_installDir) + "/" + programName}, true);
}

// "Other" is no registered menu category, and menu tools refuse an entry that names it.
void CLinuxSetupManager::WriteDesktopEntry(int app)
{
    const LinuxApp &names = LinuxApps[app];
    const QString exec = DesktopExecArgument(m_installDir + "/" + names.mix + ".sh");
    const QString icon = DesktopStringValue(m_installDir + "/" + names.mix + ".ico");
    WriteLines(m_tempDir + "/" + names.low + ".desktop",
               {"[Desktop Entry]", "Encoding=UTF-8", "Type=Application", "Terminal=false",
                "Name=" + DesktopStringValue(g_apps[app].displayName), "Exec=" + exec, "Icon=" + icon,
                "Categories=GNOME;Application;Graphics;", "StartupNotify=true"},
               true);
}

void CLinuxSetupManager::WritePostInstallScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    const QString temp = ShellQuote(m_tempDir);
    const QString brand = ShellQuote(g_brandName);
    const QString installer = ShellQuote(g_setupBaseName);
    const QString installerSh = ShellQuote(g_setupBaseName + ".sh");
    QStringList lines = {"#!/bin/sh", "", "sudo cp -r " + temp + "/Qt /usr/local/lib", "", "# Doc",
                         "sudo mkdir /usr/share/doc/" + brand,
                         "sudo ln -s " + inst + "/" + brand + "/Manuals /usr/share/doc/" + brand + "/Manuals",
                         "", "# Permissions", "sudo chmod -R a+rw " + inst, "", "# Shortcuts"};
    for (int app = 0; app < AppCount; ++app) {
        if (!Selected(app) || app == Vesper)
            continue;
        const LinuxApp &a = LinuxApps[app];
        const QString moveLauncher = "sudo mv " + temp + "/" + a.mix + ".sh " + inst + "/" + a.mix + ".sh";
        const QString moveIcon = "sudo mv " + temp + "/" + a.mix + ".ico " + inst + "/" + a.mix + ".ico";
        lines << "sudo mv " + temp + "/" + a.low + ".desktop /usr/share/applications/" + a.low + ".desktop";
        if (app == Nimbus)
            lines << moveIcon << moveLauncher;
        else
            lines << moveLauncher << moveIcon;
        lines << "" << "sudo chmod +x " + inst + "/" + a.exe << "sudo chmod +x " + inst + "/" + a.mix + ".sh"
              << "sudo ln -s " + inst + "/" + a.mix + ".sh /usr/bin/" + a.mix + ".sh" << "";
    }
    if (Selected(Vesper))
        lines << "sudo chmod +x " + inst + "/Vesper";
    lines << "sudo mv " + inst + "/Setup " + inst + "/" + installer
          << "sudo mv " + temp + "/" + installerSh + " " + inst + "/" + installerSh << ""
          << "sudo chmod +x " + inst + "/" + installer << "sudo chmod +x " + inst + "/" + installerSh << ""
          << "sudo mv " + temp + "/" + g_brandCfgFile + " " + inst + "/" + g_brandCfgFile
          << "sudo mv " + temp + "/Firmwares.ini " + inst + "/Firmwares.ini" << "" << "exit 0";
    WriteLines(path, lines, false);
}

void CLinuxSetupManager::WriteCleanupScript(const QString &path)
{
    const QString inst = ShellQuote(m_installDir);
    QStringList lines = {"#!/bin/sh", "", "sudo rm -r /usr/local/lib/Qt"};
    if (g_installSoftware) {
        for (const char *pattern : {"/*.aeb", "/*.ini", "/*.txt", "/*.eff", "/*.cfg"})
            lines << "sudo rm " + inst + pattern;
        lines << "" << "sudo rm -r " + inst + "/System" << "sudo rm -r " + inst + "/Tools";
        for (int app = 0; app < AppCount; ++app) {
            if (!Selected(app) || app == Vesper)
                continue;
            const LinuxApp &a = LinuxApps[app];
            lines << "sudo rm /usr/bin/" + a.mix + ".sh" << "sudo rm " + inst + "/" + a.exe
                  << "sudo rm " + inst + "/" + a.mix + ".sh"
                  << "sudo rm /usr/share/applications/" + a.low + ".desktop";
        }
        if (Selected(Vesper))
            lines << "sudo rm " + inst + "/Vesper" << "sudo rm -r " + inst + "/Vesper_Data";
        lines << "";
    }
    if (g_installManuals)
        lines << "sudo rm -r " + inst + "/Manuals" << "";
    if (g_installDrivers)
        lines << "# FTDI drivers" << "sudo rm /usr/local/lib/libftd2xx.*" << "" << "# Lib USB drivers"
              << "sudo rm /usr/local/lib/libusb-0.1.*" << "";
    lines << "exit 0";
    WriteLines(path, lines, false);
}

void CLinuxSetupManager::WriteUdevRules()
{
    QFile file(m_tempDir + "/99-usb.rules");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const char *rule : UdevRules)
        file.write(rule);
}

void CLinuxSetupManager::WriteDriversScript(const QString &path)
{
    const QString temp = ShellQuote(m_tempDir);
    WriteLines(path,
               {"#!/bin/sh", "", "sudo cp " + temp + "/99-usb.rules /etc/udev/rules.d",
                "sudo cp " + temp + "/libftd2xx.so.1.3.6 /usr/local/lib",
                "sudo cp " + temp + "/libusb-0.1.so.4.4.4 /usr/local/lib", "", "# FTDI",
                "sudo ln -s /usr/local/lib/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so", "", "# USB",
                "sudo ln -s /usr/local/lib/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4", "",
                "sudo udevadm control --reload-rules", "sudo udevadm trigger", "", "exit 0"},
               false);
}
