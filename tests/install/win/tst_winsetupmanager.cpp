// The Windows manager on the stand-in system layer: real installations from nginx serving the
// sample tree, the registry file, shortcuts and started processes they leave, and the registry
// and shortcut operations one by one.
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/SampleServer.h"
#include "common/TestState.h"
#include "common/ZipFixture.h"
#include "install/CInstallLock.h"
#include "install/win/CRegistryFile.h"
#include "install/win/CWinSetupManager.h"
#include "install/win/CWinStandInSystem.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString FullQueue =
    "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Manuals.zip Profiles.zip Win/Qt.zip "
    "Win/Misc.zip Win/Kestrel.zip Win/Orbis.zip Win/Orbis2.zip Win/QUILL.zip Win/Nimbus.zip Win/Vesper.zip "
    "Win/Vesper_Data.zip Win/CorvinTool.zip Win/Setup.zip Win/Drivers.zip Win/loopMIDISetup.zip";
const QString UsbInstaller = "C:/Solvane/Drivers/usb dmx drivers.exe";
const QString MidiInstaller = "C:/Solvane/loopMIDISetup.exe";

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

// Every file and folder below dir, sorted, folders ending in "/".
QStringList Tree(const QString &dir)
{
    QStringList paths;
    for (QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        paths << it.filePath().mid(dir.size() + 1) + (it.fileInfo().isDir() ? "/" : "");
    }
    paths.sort();
    return paths;
}

// The stand-in with another local user at work: when a program's signature is checked, a file
// of the install folder is replaced just before or just after the check. Keeps the bytes of
// every program it starts.
class CTamperedSystem : public CWinStandInSystem
{
public:
    enum Moment { Never, BeforeCheck, AfterCheck };

    using CWinStandInSystem::CWinStandInSystem;

    void ReplaceAt(Moment moment, const QString &file, const QByteArray &bytes)
    {
        m_moment = moment;
        m_file = file;
        m_bytes = bytes;
    }
    bool Replaced() const { return m_replaced; }
    QList<QByteArray> Started() const { return m_started; }

    bool VerifySignature(const std::string &program) override
    {
        if (m_moment == BeforeCheck)
            Replace();
        const bool verified = CWinStandInSystem::VerifySignature(program);
        if (m_moment == AfterCheck)
            Replace();
        return verified;
    }

    bool LaunchElevatedAndWait(const std::string &program, const std::string &parameters) override
    {
        m_started << ReadAll(QString::fromStdString(HostPath(program)));
        return CWinStandInSystem::LaunchElevatedAndWait(program, parameters);
    }

private:
    void Replace() { m_replaced = WriteAll(m_file, m_bytes); }

    Moment m_moment = Never;
    QString m_file;
    QByteArray m_bytes;
    bool m_replaced = false;
    QList<QByteArray> m_started;
};

}  // namespace

Q_DECLARE_METATYPE(CTamperedSystem::Moment)

class TestWinSetupManager : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    std::unique_ptr<QTemporaryDir> m_work;  // root/ (Windows), tmp/ (TMPDIR), cwd/ (working folder)
    QString m_savedCwd;
    CWinStandInSystem *m_system = nullptr;  // owned by the manager of the test

    QString Root() const { return m_work->path() + "/root"; }
    QString InstallDir() const { return Root() + "/C/Solvane"; }
    QString Desktop() const { return Root() + "/Desktop"; }
    // The started command lines, the run's temporary folder written as TEMP.
    QStringList Processes() const
    {
        return Lines(ReadAll(Root() + "/processes.log"))
            .replaceInStrings(QRegularExpression("[^\"\\s]*/VxSetupTemp-\\w+"), "TEMP");
    }
    QString Registry() const { return QString::fromUtf8(ReadAll(Root() + "/registry.reg")); }

    std::unique_ptr<CWinSetupManager> NewManager()
    {
        auto system = std::make_unique<CWinStandInSystem>(Root());
        m_system = system.get();
        return std::make_unique<CWinSetupManager>(std::move(system));
    }

    static void ChooseApps(const QStringList &keys, bool corvinTool)
    {
        for (AppInfo &app : g_apps) {
            app.displayName = app.key;
            app.selectedName = keys.contains(app.key) ? app.key : QString();
            app.serverVersion = "9." + QString::number(&app - g_apps);
        }
        g_corvinToolSelected = corvinTool ? g_corvinToolName : QString();
        g_installSoftware = !keys.isEmpty() || corvinTool;
        g_corvinToolOnly = keys.isEmpty() && corvinTool;
    }

    static void ChooseEverything()
    {
        ChooseApps({"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}, true);
        g_installManuals = g_installProfiles = g_installDrivers = g_installMidi = true;
    }

    // The bytes the server ships for an installer of the install folder.
    QByteArray Shipped(const QString &installer) const
    {
        const QString name = installer.mid(QString("C:/Solvane/").size());
        const QString package = name.startsWith("Drivers/") ? "Win/Drivers.zip" : "Win/loopMIDISetup.zip";
        QProcess unzip;
        unzip.start("unzip", {"-p", m_server.TreeDir() + "/" + package, name});
        const bool ok = unzip.waitForFinished() && unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0;
        return ok ? unzip.readAllStandardOutput() : QByteArray();
    }

    // The shipped installers' contents are signed, wherever they lie.
    void Trust(const QStringList &installers)
    {
        QByteArray lines;
        for (const QString &installer : installers) {
            const QByteArray shipped = Shipped(installer);
            QVERIFY2(!shipped.isEmpty(), qPrintable(installer));
            lines += QCryptographicHash::hash(shipped, QCryptographicHash::Sha256).toHex() + "  " + installer.toUtf8()
                     + "\n";
        }
        QVERIFY(WriteAll(Root() + "/trusted.txt", lines));
    }

    // One whole installation; returns the server paths it asked for, in order.
    QStringList Install(CWinSetupManager &manager, QStringList *messages = nullptr)
    {
        const int logged = m_server.AccessLog().size();
        QSignalSpy done(&manager, &CSetupManager::done);
        QStringList said;
        connect(&manager, &CSetupManager::message, [&said](const QString &text) { said << text; });
        connect(&manager, &CSetupManager::hide, [&said] { said << "(hide)"; });
        connect(&manager, &CSetupManager::show, [&said] { said << "(show)"; });
        manager.StartInstall(false);
        if (done.isEmpty())
            done.wait(30000);
        if (messages)
            *messages = said;
        QStringList requested;
        const QRegularExpression get("\"GET /Setup_install/(\\S+) ");
        for (const QString &line : m_server.AccessLog().mid(logged)) {
            const QRegularExpressionMatch match = get.match(line);  // size requests (HEAD) aside
            if (match.hasMatch())
                requested << match.captured(1);
        }
        return requested;
    }

private slots:
    void initTestCase()
    {
        LoadShippedTranslations();
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
    }

    void init()
    {
        ResetSharedState();
        SetBrand(BrandRow("solvane"));
        g_serverBaseUrl = m_server.SetupUrl();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_work->path() + "/tmp") && QDir().mkpath(m_work->path() + "/cwd"));
        qputenv("TMPDIR", (m_work->path() + "/tmp").toUtf8());
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(m_work->path() + "/cwd");  // no local file stands in for a download
    }

    void cleanup()
    {
        QDir::setCurrent(m_savedCwd);
        qunsetenv("TMPDIR");
        QCOMPARE(Tree(m_work->path() + "/tmp"), QStringList());  // the run's temporary folder is gone
        m_work.reset();
    }

    void fullInstallationAndUninstallation()
    {
        ChooseEverything();
        Trust({UsbInstaller, MidiInstaller});
        auto manager = NewManager();
        QStringList messages;
        QCOMPARE(Install(*manager, &messages).join(' '), FullQueue);
        QCOMPARE(manager->m_result, CSetupManager::Succeeded);
        QCOMPARE(messages.mid(messages.size() - 5),
                 (QStringList{"Uncompress loopMIDISetup", "Finalize installation", "(hide)", "(show)",
                              "Successfull ( C:/Solvane )."}));
        QCOMPARE(Tree(InstallDir()),
                 (QStringList{"CorvinTool.exe", "Drivers/", "Drivers/usb dmx drivers.exe", "Effects.eff",
                              "Firmwares.ini", "Firmwares/", "Firmwares/interface-1.4.bin", "Fixtures.aeb",
                              "Kestrel.exe", "Manuals/", "Manuals/Kestrel.txt", "Manuals/Vesper.txt", "Nimbus 2.exe",
                              "Orbis.exe", "Orbis2.exe", "Profiles/", "Profiles/generic.vxp", "QUILL.exe", "Qt/",
                              "Qt/Qt5Core.dll", "Qt/platforms/", "Qt/platforms/qwindows.dll", "ReleaseNotes.txt",
                              "System/", "System/d3dcompiler_47.dll", "System/engine.dat", "Tools/",
                              "Tools/convert.dat", "Versions.ini", "Vesper.exe", "Vesper_Data/",
                              "Vesper_Data/scene.dat", "msvcp140.dll", "setup_win_solvane.exe", "solvane.cfg",
                              "vcruntime140.dll"}));
        QCOMPARE(ReadAll(InstallDir() + "/Versions.ini"),
                 QByteArray("Kestrel=9.0\nOrbis=9.1\nOrbis2=9.2\nQuill=9.3\nNimbus=9.4\nVesper=9.5"));
        const QString script = "cscript /nologo \"TEMP/CreateShortcut.vbs\"";
        QCOMPARE(Processes(), (QStringList{script, script, script, script, script, "\"TEMP/usb dmx drivers.exe\"",
                                           "\"TEMP/loopMIDISetup.exe\""}));
        QCOMPARE(Registry(), QString::fromUtf8(ReadAll(QFINDTESTDATA("expected/full-install.reg"))));
        QCOMPARE(m_system->AssociationNotices(), 1);
        QCOMPARE(Tree(Desktop()), (QStringList{"Kestrel.lnk", "Nimbus.lnk", "Orbis.lnk", "Orbis2.lnk", "Quill.lnk"}));
        QCOMPARE(ReadAll(Desktop() + "/Kestrel.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Kestrel.exe\nIconLocation=C:/Solvane/Kestrel.exe, 11\n"));
        QCOMPARE(ReadAll(Desktop() + "/Nimbus.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Nimbus 2.exe\nIconLocation=C:/Solvane/Nimbus 2.exe, 0\n"));

        // A later start finds the installation through the install log.
        auto next = NewManager();
        next->LoadInstallLog();
        QCOMPARE(next->m_previousDir, QString("C:/Solvane"));
        QSignalSpy done(next.get(), &CSetupManager::done);
        next->Uninstall();
        QCOMPARE(done.size(), 1);
        QCOMPARE(Registry(), QString::fromUtf8(ReadAll(QFINDTESTDATA("expected/after-uninstall.reg"))));
        QCOMPARE(Tree(Desktop()), QStringList());
        QCOMPARE(Tree(InstallDir()),
                 (QStringList{"Firmwares/", "Firmwares/interface-1.4.bin", "Profiles/", "Profiles/generic.vxp",
                              "Tools/", "Tools/convert.dat"}));
    }

    // Runs that choose less, and packages or installers that fail: what is fetched, cleaned,
    // started, registered and listed.
    void partialRun_data()
    {
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<bool>("corvinTool");
        QTest::addColumn<QStringList>("trusted");
        QTest::addColumn<QString>("damaged");   // a served package whose data is corrupt
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<QStringList>("removed");  // of the earlier installation's files
        QTest::addColumn<bool>("registered");     // uninstall entry and shortcuts
        QTest::addColumn<bool>("versionFile");

        const QString script = "cscript /nologo \"TEMP/CreateShortcut.vbs\"";
        const QStringList usb = {"\"TEMP/usb dmx drivers.exe\""};
        QTest::newRow("CorvinTool only") << QStringList() << true << QStringList{UsbInstaller} << ""
                                         << "Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/CorvinTool.zip "
                                            "Win/Drivers.zip"
                                         << QStringList() << usb << QStringList{"CorvinTool.exe", "Drivers/old.exe"}
                                         << false << false;
        QTest::newRow("drivers without software") << QStringList() << false << QStringList{UsbInstaller} << ""
                                                  << "Win/Drivers.zip" << QStringList() << usb
                                                  << QStringList{"Drivers/old.exe"} << false << false;
        QTest::newRow("unsigned driver installer")
            << QStringList{"Kestrel"} << false << QStringList() << ""
            << "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/Qt.zip Win/Misc.zip "
               "Win/Kestrel.zip Win/Setup.zip Win/Drivers.zip"
            << QStringList{"Drivers/usb dmx drivers.exe"} << QStringList{script}
            << QStringList{"Drivers/old.exe", "Kestrel.exe", "old.ini"} << true << true;
        QTest::newRow("package that fails to unpack")
            << QStringList{"Kestrel", "Orbis"} << false << QStringList{UsbInstaller} << "Win/Kestrel.zip"
            << "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/Qt.zip Win/Misc.zip "
               "Win/Kestrel.zip Win/Orbis.zip Win/Setup.zip Win/Drivers.zip"
            << QStringList{"Kestrel.zip"} << QStringList{script} + usb
            << QStringList{"Drivers/old.exe", "Kestrel.exe", "old.ini"} << true << true;
    }

    void partialRun()
    {
        QFETCH(QStringList, apps);
        QFETCH(bool, corvinTool);
        QFETCH(QStringList, trusted);
        QFETCH(QString, damaged);
        QFETCH(QString, queue);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, processes);
        QFETCH(QStringList, removed);
        QFETCH(bool, registered);
        QFETCH(bool, versionFile);
        ChooseApps(apps, corvinTool);
        g_installManuals = g_installProfiles = false;
        Trust(trusted);
        const QStringList earlier = {"CorvinTool.exe", "Drivers/old.exe", "Kestrel.exe", "old.ini", "Notes/keep.txt"};
        for (const QString &file : earlier)
            QVERIFY(WriteAll(InstallDir() + "/" + file, "earlier installation"));
        const QByteArray served = damaged.isEmpty() ? QByteArray() : ReadAll(m_server.TreeDir() + "/" + damaged);
        if (!damaged.isEmpty()) {
            // Lists to its end (it passes the form check), but its deflated data is spoilt.
            QByteArray program;
            for (int line = 0; line < 4000; ++line)
                program += "line " + QByteArray::number(line * 7919 % 10007) + "\n";
            QByteArray zip = ZipFixtureBytes({{"Kestrel.exe", program}});
            zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 0x55);
            QVERIFY(WriteAll(m_server.TreeDir() + "/" + damaged, zip));
        }
        auto manager = NewManager();
        const QString requested = Install(*manager).join(' ');
        if (!damaged.isEmpty())
            QVERIFY(WriteAll(m_server.TreeDir() + "/" + damaged, served));
        QCOMPARE(requested, queue);
        QCOMPARE(manager->m_missing, missing);
        QCOMPARE(manager->m_result, missing.isEmpty() ? CSetupManager::Succeeded : CSetupManager::MissingFiles);
        QCOMPARE(Processes(), processes);
        for (const QString &file : earlier) {
            const bool replaced = ReadAll(InstallDir() + "/" + file) != "earlier installation";
            QVERIFY2(replaced == removed.contains(file), qPrintable(file));
        }
        QCOMPARE(Registry().contains("Uninstall\\Solvane]"), registered);
        QVERIFY(Registry().contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Solvane]\n@=\"C:/Solvane\"\n"));
        QCOMPARE(QFile::exists(InstallDir() + "/Versions.ini"), versionFile);
        QCOMPARE(Registry().contains(".vx2"), apps.contains("Kestrel") && damaged.isEmpty());
        QCOMPARE(QFile::exists(Desktop() + "/Kestrel.lnk"), apps.contains("Kestrel") && damaged.isEmpty());
        QCOMPARE(QFile::exists(Desktop() + "/Orbis.lnk"), apps.contains("Orbis"));
    }

    // Another local user may replace the driver installer in the install folder at any moment:
    // what is checked and started is the copy in the run's temporary folder, so only the shipped
    // bytes ever run.
    void elevatedStartFromPrivateCopy_data()
    {
        QTest::addColumn<QString>("original");  // "shipped", "planted" or "gone" when the run begins
        QTest::addColumn<CTamperedSystem::Moment>("replaced");  // with planted bytes, at the check
        QTest::addColumn<bool>("started");

        QTest::newRow("as shipped") << "shipped" << CTamperedSystem::Never << true;
        QTest::newRow("replaced after the copy, before the check") << "shipped" << CTamperedSystem::BeforeCheck << true;
        QTest::newRow("replaced after the check") << "shipped" << CTamperedSystem::AfterCheck << true;
        QTest::newRow("planted before the copy") << "planted" << CTamperedSystem::Never << false;
        QTest::newRow("gone: nothing to copy") << "gone" << CTamperedSystem::Never << false;
    }

    void elevatedStartFromPrivateCopy()
    {
        QFETCH(QString, original);
        QFETCH(CTamperedSystem::Moment, replaced);
        QFETCH(bool, started);
        const QByteArray shipped = Shipped(UsbInstaller);
        const QByteArray planted = "MZ planted by another user\n";
        const QString installer = InstallDir() + "/Drivers/usb dmx drivers.exe";
        Trust({UsbInstaller});
        if (original != "gone")
            QVERIFY(WriteAll(installer, original == "shipped" ? shipped : planted));
        auto system = std::make_unique<CTamperedSystem>(Root());
        CTamperedSystem *tampered = system.get();
        tampered->ReplaceAt(replaced, installer, planted);
        CWinSetupManager manager(std::move(system));
        manager.CreateTempDir();
        QVERIFY(!manager.m_tempDir.isEmpty());

        manager.InstallDrivers();
        QCOMPARE(tampered->Replaced(), replaced != CTamperedSystem::Never);
        QCOMPARE(manager.m_missing, started ? QStringList() : QStringList{"Drivers/usb dmx drivers.exe"});
        QCOMPARE(Processes(), started ? QStringList{"\"TEMP/usb dmx drivers.exe\""} : QStringList());
        QCOMPARE(tampered->Started(), started ? QList<QByteArray>{shipped} : QList<QByteArray>());
        manager.RemoveTempDir();
    }

    void regSetLogLines_data()
    {
        QTest::addColumn<QString>("stored");  // the value's line in the registry file, if any
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("after");   // the value's line afterwards

        const QString key = "SOFTWARE\\Test";
        const QString tooLong = "\"Dir\"=\"" + QString(1000, 'x') + "\"";
        QTest::newRow("new value") << "" << "C:\\A" << "RegSet( " + key + " ): set to \"C:\\A\"" << "\"Dir\"=\"C:\\\\A\"";
        QTest::newRow("same value") << "\"Dir\"=\"C:\\\\A\"" << "C:\\A"
                                    << "RegSet( \"" + key + "\" \"C:\\A\" ): already correct" << "\"Dir\"=\"C:\\\\A\"";
        QTest::newRow("changed value") << "\"Dir\"=\"C:\\\\A\"" << "D:\\\"B\""
                                       << "RegSet( " + key + " ): changed \"C:\\A\" to \"D:\\\"B\"\""
                                       << "\"Dir\"=\"D:\\\\\\\"B\\\"\"";
        QTest::newRow("value of another type") << "\"Dir\"=dword:00000004" << "C:\\A"
                                               << "RegGetValue( " + key + " ) found type unhandled 4"
                                               << "\"Dir\"=dword:00000004";
        QTest::newRow("value longer than the buffer") << tooLong << "C:\\A"
                                                      << "RegGetValue( " + key + " ) : More data is available."
                                                      << tooLong;
    }

    void regSetLogLines()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(QString, after);
        const QString key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n";
        if (!stored.isEmpty())
            QVERIFY(WriteAll(Root() + "/registry.reg",
                             ("Windows Registry Editor Version 5.00\n\n" + key + stored + "\n").toUtf8()));
        auto manager = NewManager();
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
        manager->RegSet(CWinSystem::LocalMachine, "SOFTWARE\\Test", "Dir", text);
        QVERIFY2(Registry().endsWith(key + after + "\n"), qPrintable(Registry()));
    }

    void missingKeysAndTrees()
    {
        auto manager = NewManager();
        QString out = "untouched";
        QVERIFY(manager->RegGet(CWinSystem::LocalMachine, "SOFTWARE\\Classes\\Solvane", QString(), out));
        QCOMPARE(out, QString("untouched"));
        manager->LoadInstallLog();
        QCOMPARE(manager->m_previousDir, QString());
        QTest::ignoreMessage(QtDebugMsg,
                             "RegDeleteTree( SOFTWARE\\Classes\\VxInstallLog ): The system cannot find the file specified.");
        manager->RegDelete(CWinSystem::LocalMachine, "SOFTWARE\\Classes\\VxInstallLog");
    }

    void shortcutScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("iconIndex");
        QTest::addColumn<QString>("script");  // empty: no script is run; DESKTOP stands for the folder

        const QString link = "DESKTOP/";
        QTest::newRow("double quote in the name")
            << "Say \"Hi\"" << 11
            << "Set oWS = CreateObject(\"Wscript.Shell\")\nsLinkFile = \"" + link + "Say \"\"Hi\"\".lnk\"\n"
               "Set oLink = oWS.CreateShortcut(sLinkFile)\noLink.TargetPath = \"C:/Solvane/Kestrel.exe\"\n"
               "oLink.IconLocation = \"C:/Solvane/Kestrel.exe, 11\"\noLink.Save\n";
        QTest::newRow("no icon") << "Kestrel" << -1
                                 << "Set oWS = CreateObject(\"Wscript.Shell\")\nsLinkFile = \"" + link + "Kestrel.lnk\"\n"
                                    "Set oLink = oWS.CreateShortcut(sLinkFile)\noLink.TargetPath = "
                                    "\"C:/Solvane/Kestrel.exe\"\noLink.Save\n";
        QTest::newRow("name that leaves the desktop") << "../Kestrel" << 0 << "";
        QTest::newRow("line break in the name") << "Kestrel\nWScript.Quit" << 0 << "";
    }

    // The script is written in a temporary folder whose path holds spaces.
    void shortcutScript()
    {
        QFETCH(QString, name);
        QFETCH(int, iconIndex);
        QFETCH(QString, script);
        script.replace("DESKTOP", Desktop());
        auto manager = NewManager();
        manager->m_tempDir = m_work->path() + "/tmp/Temp Folder With Spaces";
        QVERIFY(QDir().mkpath(manager->m_tempDir));
        if (script.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("the name is no file name"));
        manager->CreateShortcut("C:/Solvane/Kestrel.exe", manager->DesktopFolder(), name, iconIndex);
        QCOMPARE(QString::fromUtf8(ReadAll(manager->m_tempDir + "/CreateShortcut.vbs")), script);
        QCOMPARE(Processes(), script.isEmpty() ? QStringList()
                                               : QStringList{"cscript /nologo \"" + manager->m_tempDir
                                                             + "/CreateShortcut.vbs\""});
        QCOMPARE(Tree(Desktop()), script.isEmpty() ? QStringList() : QStringList{name + ".lnk"});
        QVERIFY(QDir(manager->m_tempDir).removeRecursively());
    }

    void brandIcons_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("nimbusIcon");
        QTest::newRow("row 0") << 0 << 0 << 0;
        QTest::newRow("row 1") << 1 << 11 << 0;
        QTest::newRow("row 9") << 9 << 1 << 0;
        QTest::newRow("row 15") << 15 << 7 << 1;
        QTest::newRow("row 25") << 25 << 18 << 0;
    }

    void brandIcons()
    {
        QFETCH(int, row);
        QFETCH(int, index);
        QFETCH(int, nimbusIcon);
        SetBrand(row);
        auto manager = NewManager();
        QCOMPARE(CWinSetupManager::BrandIconIndex(), index);
        ChooseApps({"Kestrel", "Nimbus"}, false);
        manager->m_installed = QStringList{"Kestrel.zip", "Nimbus.zip"};
        manager->m_tempDir = m_work->path() + "/tmp";
        manager->CreateDesktopShortcuts();
        QCOMPARE(ReadAll(Desktop() + "/Kestrel.lnk"),
                 "TargetPath=C:/" + g_brandName.toUtf8() + "/Kestrel.exe\nIconLocation=C:/" + g_brandName.toUtf8()
                     + "/Kestrel.exe, " + QByteArray::number(index) + "\n");
        QVERIFY(ReadAll(Desktop() + "/Nimbus.lnk").endsWith("Nimbus 2.exe, " + QByteArray::number(nimbusIcon) + "\n"));
        QVERIFY(QFile::remove(m_work->path() + "/tmp/CreateShortcut.vbs"));
    }

    // While another run holds the install folder's lock, a run is refused before it fetches,
    // cleans or registers anything; once the lock is free the same run goes through.
    void runRefusedWhileAnotherHoldsTheFolder()
    {
        ChooseApps({"Kestrel"}, false);
        g_installDrivers = g_installMidi = false;
        const QString lockFile = Root() + "/C/.vxsetup-Solvane.lock";
        QVERIFY(QDir().mkpath(InstallDir()) && WriteAll(InstallDir() + "/Kestrel.exe", "old"));
        QVERIFY(WriteAll(lockFile, ""));
        CInstallLock otherRun;
        QCOMPARE(otherRun.Acquire(lockFile), CInstallLock::Acquired);
        auto refused = NewManager();
        QStringList messages;
        QCOMPARE(Install(*refused, &messages), QStringList());
        QCOMPARE(refused->m_result, CSetupManager::AnotherRun);
        QCOMPARE(messages, QStringList {"Failed\n\nanother installation of Solvane into C:/Solvane is running"});
        QCOMPARE(Tree(InstallDir()), QStringList {"Kestrel.exe"});
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), QByteArray("old"));
        QCOMPARE(Registry(), QString());
        otherRun.Release();
        auto next = NewManager();
        QVERIFY(!Install(*next).isEmpty());
        QCOMPARE(next->m_result, CSetupManager::Succeeded);
    }
};

QTEST_GUILESS_MAIN(TestWinSetupManager)
#include "tst_winsetupmanager.moc"
