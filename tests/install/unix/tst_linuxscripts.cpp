#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/TestState.h"
#include "install/unix/CLinuxSetupManager.h"
#include "install/unix/ShellQuote.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *PostInstallAll = R"(#!/bin/sh

sudo cp -r "/tmp/VxSetupTemp"/Qt /usr/local/lib

# Doc
sudo mkdir /usr/share/doc/"Solvane"
sudo ln -s "/usr/local/bin/Solvane"/"Solvane"/Manuals /usr/share/doc/"Solvane"/Manuals

# Permissions
sudo chmod -R a+rw "/usr/local/bin/Solvane"

# Shortcuts
sudo mv "/tmp/VxSetupTemp"/kestrel.desktop /usr/share/applications/kestrel.desktop
sudo mv "/tmp/VxSetupTemp"/Kestrel.sh "/usr/local/bin/Solvane"/Kestrel.sh
sudo mv "/tmp/VxSetupTemp"/Kestrel.ico "/usr/local/bin/Solvane"/Kestrel.ico

sudo chmod +x "/usr/local/bin/Solvane"/Kestrel
sudo chmod +x "/usr/local/bin/Solvane"/Kestrel.sh
sudo ln -s "/usr/local/bin/Solvane"/Kestrel.sh /usr/bin/Kestrel.sh

sudo mv "/tmp/VxSetupTemp"/orbis.desktop /usr/share/applications/orbis.desktop
sudo mv "/tmp/VxSetupTemp"/Orbis.sh "/usr/local/bin/Solvane"/Orbis.sh
sudo mv "/tmp/VxSetupTemp"/Orbis.ico "/usr/local/bin/Solvane"/Orbis.ico

sudo chmod +x "/usr/local/bin/Solvane"/Orbis
sudo chmod +x "/usr/local/bin/Solvane"/Orbis.sh
sudo ln -s "/usr/local/bin/Solvane"/Orbis.sh /usr/bin/Orbis.sh

sudo mv "/tmp/VxSetupTemp"/orbis2.desktop /usr/share/applications/orbis2.desktop
sudo mv "/tmp/VxSetupTemp"/Orbis2.sh "/usr/local/bin/Solvane"/Orbis2.sh
sudo mv "/tmp/VxSetupTemp"/Orbis2.ico "/usr/local/bin/Solvane"/Orbis2.ico

sudo chmod +x "/usr/local/bin/Solvane"/Orbis2
sudo chmod +x "/usr/local/bin/Solvane"/Orbis2.sh
sudo ln -s "/usr/local/bin/Solvane"/Orbis2.sh /usr/bin/Orbis2.sh

sudo mv "/tmp/VxSetupTemp"/quill.desktop /usr/share/applications/quill.desktop
sudo mv "/tmp/VxSetupTemp"/Quill.sh "/usr/local/bin/Solvane"/Quill.sh
sudo mv "/tmp/VxSetupTemp"/Quill.ico "/usr/local/bin/Solvane"/Quill.ico

sudo chmod +x "/usr/local/bin/Solvane"/QUILL
sudo chmod +x "/usr/local/bin/Solvane"/Quill.sh
sudo ln -s "/usr/local/bin/Solvane"/Quill.sh /usr/bin/Quill.sh

sudo mv "/tmp/VxSetupTemp"/nimbus.desktop /usr/share/applications/nimbus.desktop
sudo mv "/tmp/VxSetupTemp"/Nimbus.ico "/usr/local/bin/Solvane"/Nimbus.ico
sudo mv "/tmp/VxSetupTemp"/Nimbus.sh "/usr/local/bin/Solvane"/Nimbus.sh

sudo chmod +x "/usr/local/bin/Solvane"/Nimbus
sudo chmod +x "/usr/local/bin/Solvane"/Nimbus.sh
sudo ln -s "/usr/local/bin/Solvane"/Nimbus.sh /usr/bin/Nimbus.sh

sudo chmod +x "/usr/local/bin/Solvane"/Vesper
sudo mv "/usr/local/bin/Solvane"/Setup "/usr/local/bin/Solvane"/"setup_win_solvane"
sudo mv "/tmp/VxSetupTemp"/"setup_win_solvane.sh" "/usr/local/bin/Solvane"/"setup_win_solvane.sh"

sudo chmod +x "/usr/local/bin/Solvane"/"setup_win_solvane"
sudo chmod +x "/usr/local/bin/Solvane"/"setup_win_solvane.sh"

sudo mv "/tmp/VxSetupTemp"/solvane.cfg "/usr/local/bin/Solvane"/solvane.cfg
sudo mv "/tmp/VxSetupTemp"/Firmwares.ini "/usr/local/bin/Solvane"/Firmwares.ini

exit 0)";

const char *PostInstallVesper = R"(#!/bin/sh

sudo cp -r "/tmp/VxSetupTemp"/Qt /usr/local/lib

# Doc
sudo mkdir /usr/share/doc/"Solvane"
sudo ln -s "/usr/local/bin/Solvane"/"Solvane"/Manuals /usr/share/doc/"Solvane"/Manuals

# Permissions
sudo chmod -R a+rw "/usr/local/bin/Solvane"

# Shortcuts
sudo chmod +x "/usr/local/bin/Solvane"/Vesper
sudo mv "/usr/local/bin/Solvane"/Setup "/usr/local/bin/Solvane"/"setup_win_solvane"
sudo mv "/tmp/VxSetupTemp"/"setup_win_solvane.sh" "/usr/local/bin/Solvane"/"setup_win_solvane.sh"

sudo chmod +x "/usr/local/bin/Solvane"/"setup_win_solvane"
sudo chmod +x "/usr/local/bin/Solvane"/"setup_win_solvane.sh"

sudo mv "/tmp/VxSetupTemp"/solvane.cfg "/usr/local/bin/Solvane"/solvane.cfg
sudo mv "/tmp/VxSetupTemp"/Firmwares.ini "/usr/local/bin/Solvane"/Firmwares.ini

exit 0)";

const char *CleanupKestrelVesper = R"(#!/bin/sh

sudo rm -r /usr/local/lib/Qt
sudo rm "/usr/local/bin/Solvane"/*.aeb
sudo rm "/usr/local/bin/Solvane"/*.ini
sudo rm "/usr/local/bin/Solvane"/*.txt
sudo rm "/usr/local/bin/Solvane"/*.eff
sudo rm "/usr/local/bin/Solvane"/*.cfg

sudo rm -r "/usr/local/bin/Solvane"/System
sudo rm -r "/usr/local/bin/Solvane"/Tools
sudo rm /usr/bin/Kestrel.sh
sudo rm "/usr/local/bin/Solvane"/Kestrel
sudo rm "/usr/local/bin/Solvane"/Kestrel.sh
sudo rm /usr/share/applications/kestrel.desktop
sudo rm /usr/bin/Quill.sh
sudo rm "/usr/local/bin/Solvane"/QUILL
sudo rm "/usr/local/bin/Solvane"/Quill.sh
sudo rm /usr/share/applications/quill.desktop
sudo rm "/usr/local/bin/Solvane"/Vesper
sudo rm -r "/usr/local/bin/Solvane"/Vesper_Data

sudo rm -r "/usr/local/bin/Solvane"/Manuals

# FTDI drivers
sudo rm /usr/local/lib/libftd2xx.*

# Lib USB drivers
sudo rm /usr/local/lib/libusb-0.1.*

exit 0)";

const char *CleanupDriversOnly = R"(#!/bin/sh

sudo rm -r /usr/local/lib/Qt
# FTDI drivers
sudo rm /usr/local/lib/libftd2xx.*

# Lib USB drivers
sudo rm /usr/local/lib/libusb-0.1.*

exit 0)";

const char *DriversScript = R"(#!/bin/sh

sudo cp "/tmp/VxSetupTemp"/99-usb.rules /etc/udev/rules.d
sudo cp "/tmp/VxSetupTemp"/libftd2xx.so.1.3.6 /usr/local/lib
sudo cp "/tmp/VxSetupTemp"/libusb-0.1.so.4.4.4 /usr/local/lib

# FTDI
sudo ln -s /usr/local/lib/libftd2xx.so.1.3.6 /usr/local/lib/libftd2xx.so

# USB
sudo ln -s /usr/local/lib/libusb-0.1.so.4.4.4 /usr/local/lib/libusb-0.1.so.4

sudo udevadm control --reload-rules
sudo udevadm trigger

exit 0)";

const char *UdevRules =
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0483\", ATTRS{idProduct}==\"a7e1\", MODE=\"0666\"\n"
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d0\", MODE=\"0666\"\n"
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d1\", MODE=\"0666\"\n";

const char *KestrelEntry = R"([Desktop Entry]
Encoding=UTF-8
Type=Application
Terminal=false
Name=Kestrel Live
Exec=/usr/local/bin/Solvane/Kestrel.sh
Icon=/usr/local/bin/Solvane/Kestrel.ico
Categories=GNOME;Application;Graphics;
StartupNotify=true
)";

const char *KestrelLauncher =
    "#!/bin/sh\n\nLD_LIBRARY_PATH=/usr/local/lib/Qt/5.14.2/gcc_64/lib:/usr/local/lib \"/usr/local/bin/Solvane\"/Kestrel\n";

// Values a user or a brand can put into paths and names.
const QString Hostile = "My \"Show\" $HOME `id` back\\slash 'q' 100%";

}  // namespace

class TestLinuxScripts : public QObject
{
    Q_OBJECT

private:
    static QString Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
    }

    static void Choose(const QList<int> &apps, bool software, bool manuals, bool drivers)
    {
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].selectedName = apps.contains(i) ? g_apps[i].displayName : QString();
        g_installSoftware = software;
        g_installManuals = manuals;
        g_installDrivers = drivers;
    }

    static QString Shell(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess sh;
        sh.start("sh", args);
        sh.waitForFinished(10000);
        if (exitCode)
            *exitCode = sh.exitCode();
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

private slots:
    void initTestCase() { LoadShippedTranslations(); }

    void init()
    {
        ResetSharedState();
        SetBrand(1);
        const QStringList names = {"Kestrel Live", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"};
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = names[i];
    }

    void defaultInstallDirAndLog()
    {
        CLinuxSetupManager manager;
        QCOMPARE(manager.m_installDir, QString("/usr/local/bin/Solvane"));
        QCOMPARE(CLinuxSetupManager::InstallLogPath(), QString("/usr/local/Solvane.log"));
    }

    void listings_data()
    {
        QTest::addColumn<QString>("script");  // which writer
        QTest::addColumn<QList<int>>("apps");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("manuals");
        QTest::addColumn<bool>("drivers");
        QTest::addColumn<QString>("expected");
        const QList<int> all = {Kestrel, Orbis, Orbis2, Quill, Nimbus, Vesper};
        QTest::newRow("post-install, every application")
            << "postinstall" << all << true << true << true << QString(PostInstallAll);
        QTest::newRow("post-install, only Vesper")
            << "postinstall" << QList<int>{Vesper} << true << true << true << QString(PostInstallVesper);
        QTest::newRow("cleanup, Kestrel, Quill and Vesper")
            << "cleanup" << QList<int>{Kestrel, Quill, Vesper} << true << true << true
            << QString(CleanupKestrelVesper);
        QTest::newRow("cleanup, drivers without applications")
            << "cleanup" << QList<int>() << false << false << true << QString(CleanupDriversOnly);
        QTest::newRow("drivers") << "drivers" << QList<int>() << false << false << true << QString(DriversScript);
        QTest::newRow("udev rules") << "udev" << QList<int>() << false << false << true << QString(UdevRules);
        QTest::newRow("menu entry") << "desktop" << all << true << true << true << QString(KestrelEntry);
        QTest::newRow("launcher") << "launcher" << all << true << true << true << QString(KestrelLauncher);
    }

    void listings()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, apps);
        QFETCH(bool, software);
        QFETCH(bool, manuals);
        QFETCH(bool, drivers);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        Choose(apps, software, manuals, drivers);
        CLinuxSetupManager manager;
        const QString out = temp.path() + "/out";
        manager.m_tempDir = "/tmp/VxSetupTemp";
        if (script == "postinstall")
            manager.WritePostInstallScript(out);
        else if (script == "cleanup")
            manager.WriteCleanupScript(out);
        else if (script == "drivers")
            manager.WriteDriversScript(out);
        else if (script == "launcher")
            manager.WriteLauncher(out, "Kestrel");
        manager.m_tempDir = temp.path();
        if (script == "udev") {
            manager.WriteUdevRules();
            QFile::rename(temp.path() + "/99-usb.rules", out);
        } else if (script == "desktop") {
            manager.WriteDesktopEntry(Kestrel);
            QFile::rename(temp.path() + "/kestrel.desktop", out);
        }
        QCOMPARE(Read(out), expected);
    }

    void shellQuoteKeepsValuesLiteral_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain path") << "/usr/local/bin/Solvane";
        QTest::newRow("space") << "/opt/My Show";
        QTest::newRow("quotes") << "say \"hi\" and 'bye'";
        QTest::newRow("dollar and backquote") << "$HOME `id` $(id)";
        QTest::newRow("backslashes") << "C:\\dir\\ \\\\ end\\";
        QTest::newRow("everything") << Hostile;
        QTest::newRow("non-ASCII") << "/opt/Éclairage ☀";
    }

    void shellQuoteKeepsValuesLiteral()
    {
        QFETCH(QString, value);
        QCOMPARE(Shell({"-c", "printf '%s' " + ShellQuote(value)}), value);
    }

    // Paths and names with shell and desktop-entry specials: every script parses, every value
    // reaches its command unchanged, and every menu entry is valid.
    void hostileDirectoryAndNames()
    {
        QTemporaryDir root;
        const QString inst = root.path() + "/" + Hostile;
        const QString temp = root.path() + "/te$mp dir";
        QVERIFY(QDir().mkpath(inst) && QDir().mkpath(temp));
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = g_apps[i].key + " " + Hostile;
        Choose({Kestrel, Orbis, Orbis2, Quill, Nimbus, Vesper}, true, true, true);
        CLinuxSetupManager manager;
        manager.m_installDir = inst;
        manager.m_tempDir = temp;
        manager.WriteCleanupScript(temp + "/cleanup.sh");
        manager.WritePostInstallScript(temp + "/postinstall.sh");
        manager.WriteDriversScript(temp + "/installdrivers.sh");
        manager.WriteLauncher(temp + "/Kestrel.sh", "Kestrel");
        for (const QString script : {"cleanup.sh", "postinstall.sh", "installdrivers.sh", "Kestrel.sh"}) {
            int code = -1;
            const QString complaint = Shell({"-n", temp + "/" + script}, &code);
            QVERIFY2(code == 0, qPrintable(script + ": " + complaint));
        }

        // The launcher starts the program at the literal path.
        QFile program(inst + "/Kestrel");
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nprintf 'ran:%s' \"$0\"\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        QCOMPARE(Shell({temp + "/Kestrel.sh"}), "ran:" + inst + "/Kestrel");

        // With sudo replaced by a printer, each command shows the arguments the shell built.
        for (const QString script : {"cleanup.sh", "postinstall.sh"}) {
            QString text = Read(temp + "/" + script);
            text.replace("sudo ", "printf '[%s]' ");
            const QString printed = Shell({"-c", text});
            QVERIFY2(printed.contains("[" + inst + "/Kestrel]"), qPrintable(printed));
            QVERIFY2(printed.contains("[" + temp + "/kestrel.desktop]") || script == "cleanup.sh", qPrintable(printed));
        }

        for (int app : {Kestrel, Orbis, Orbis2, Quill, Nimbus}) {
            manager.WriteDesktopEntry(app);
            const QString entry = temp + "/" + g_apps[app].key.toLower() + ".desktop";
            QProcess validate;
            validate.start("desktop-file-validate", {entry});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, qPrintable(validate.readAllStandardOutput() + Read(entry)));
        }
        QVERIFY(Read(temp + "/kestrel.desktop").contains("\nName=Kestrel My \"Show\" $HOME `id` back\\\\slash 'q' 100%\n"));
    }

    void uncompressDestinations_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("toTemp");
        QTest::addColumn<QString>("message");
        QTest::newRow("runtime libraries") << "Qt.zip" << true << "Uncompress Qt";
        QTest::newRow("ends with Qt.zip") << "MyQt.zip" << true << "Uncompress MyQt";
        QTest::newRow("drivers") << "Drivers.zip" << true << "Uncompress Drivers";
        QTest::newRow("lower-case qt.zip") << "qt.zip" << false << "Uncompress qt";
        QTest::newRow("application") << "Vesper_Data.zip" << false << "Uncompress Vesper_Data";
        QTest::newRow("base name stops at the first dot") << "a.b.zip" << false << "Uncompress a";
    }

    void uncompressDestinations()
    {
        if (!CUnixSetupManager::RunsAsRoot())
            QSKIP("unzip runs through sudo; as an ordinary user this needs a password (the sandbox test covers it)");
        QFETCH(QString, archive);
        QFETCH(bool, toTemp);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString inst = root.path() + "/in $t \"dir\"";
        const QString temp = root.path() + "/temp";
        QVERIFY(QDir().mkpath(inst) && QDir().mkpath(temp));
        QVERIFY(QProcess::execute("sh", {"-c", "cd " + ShellQuote(root.path()) + " && echo data > inside.txt && "
                                                  "zip -q " + ShellQuote(inst + "/" + archive) + " inside.txt"}) == 0);
        CLinuxSetupManager manager;
        manager.m_installDir = inst;
        manager.m_tempDir = temp;
        QSignalSpy messages(&manager, &CSetupManager::message);
        manager.Uncompress(inst + "/" + archive);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), message);
        QCOMPARE(QFile::exists((toTemp ? temp : inst) + "/inside.txt"), true);
        QCOMPARE(QFile::exists((toTemp ? inst : temp) + "/inside.txt"), false);
        QVERIFY(!QFile::exists(inst + "/" + archive));  // the archive is deleted
    }

    void rootNeedsNoPassword()
    {
        if (!CUnixSetupManager::RunsAsRoot())
            QSKIP("needs root");
        CLinuxSetupManager manager;
        QVERIFY(manager.AskPassword());  // no dialog: it would block this test
        QVERIFY(manager.CheckPassword("anything"));
        QCOMPARE(manager.RunSudo("id -u"), QByteArray("0\n"));
    }
};

QTEST_MAIN(TestLinuxScripts)
#include "tst_linuxscripts.moc"
