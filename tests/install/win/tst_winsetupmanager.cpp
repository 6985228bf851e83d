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
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

const QString FullQueue =
    "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Manuals.zip Profiles.zip Win/Qt.zip "
    "Win/Misc.zip Win/Kestrel.zip Win/Orbis.zip Win/Orbis2.zip Win/QUILL.zip Win/Nimbus.zip Win/Vesper.zip "
    "Win/Vesper_Data.zip Win/CorvinTool.zip Win/Setup.zip Win/Drivers.zip Win/loopMIDISetup.zip";
const QString UsbInstaller = "C:/Solvane/Drivers/usb dmx drivers.exe";
const QString MidiInstaller = "C:/Solvane/loopMIDISetup.exe";
// A user's files in the install folder, named as the cleaning of old installations by suffixes
// and folders would have matched them.
const QStringList UserFiles = {"Manuals/x.pdf", "Tools/y", "my.ini", "notes.txt"};
const QByteArray ShippedKestrel = "MZ Kestrel.exe stand-in for Windows\n";
const QByteArray KestrelShortcut = "TargetPath=C:/Solvane/Kestrel.exe\nIconLocation=C:/Solvane/Kestrel.exe, 11\n";

// A file that cannot be opened reads as empty, so an absent file and an empty one look alike here.
// Tests rely on this: Processes() gives an empty list when nothing was ever started, and
// Registry() an empty text when no registry file was written.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and truncates an existing file, so it serves both to plant a new file
// and to put an old one back. Empty bytes count as success, because zero bytes written equals the
// size asked for; the lock file test depends on that.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Empty parts are dropped so that the newline ending the last entry adds no extra element, and an
// empty file gives an empty list that compares equal to QStringList().
QStringList Lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
}

// Every file and folder below dir, sorted, folders ending in "/".
QStringList Tree(const QString &dir)
{
    QStringList paths;
    // Subdirectories is given without FollowSymlinks, so a link to a folder is listed but its
    // contents are not walked. Hidden files are included, so a leftover dot file shows up in the
    // comparisons too. A folder that does not exist gives an empty list, which is how the tests
    // check for an empty desktop.
    for (QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        // Cuts dir and the slash after it, so dir must be passed without a trailing slash.
        paths << it.filePath().mid(dir.size() + 1) + (it.fileInfo().isDir() ? "/" : "");
    }
    // The sort is by character code, with capitals before small letters: "Vesper_Data/" comes
    // before "msvcp140.dll". Expected lists must be written in that order.
    paths.sort();
    return paths;
}

// The stand-in with another local user at work: when a program's signature is checked, a file
// of the install folder is replaced just before or just after the check. Keeps the bytes of
// every program it starts.
class CTamperedSystem : public CWinStandInSystem
{
public:
    // When the replacement happens relative to the real signature check; Never leaves the file
    // alone and makes the class a plain recorder of started programs.
    enum Moment { Never, BeforeCheck, AfterCheck };

    using CWinStandInSystem::CWinStandInSystem;

    // Only arms the replacement; the write happens inside VerifySignature(). The file is a path on
    // the host, not a "C:/" path, because Replace() hands it straight to WriteAll().
    void ReplaceAt(Moment moment, const QString &file, const QByteArray &bytes)
    {
        m_moment = moment;
        m_file = file;
        m_bytes = bytes;
    }
    bool Replaced() const { return m_replaced; }
    QList<QByteArray> Started() const { return m_started; }
    QStringList StartedBeside() const { return m_beside; }

    // Wraps the real check between the two possible replacements and returns its verdict
    // unchanged. The file is written at each check, so Replaced() staying false also shows that no
    // check took place when a replacement was armed.
    bool VerifySignature(const std::string &program, FileHandle held) override
    {
        if (m_moment == BeforeCheck)
            Replace();
        const bool verified = CWinStandInSystem::VerifySignature(program, held);
        if (m_moment == AfterCheck)
            Replace();
        return verified;
    }

    WaitOutcome LaunchElevatedAndWait(const std::string &program, const std::string &parameters,
                                      unsigned long timeLimitMs, unsigned long *exitCode) override
    {
        const QString host = QString::fromStdString(HostPath(program));
        m_started << ReadAll(host);
        m_beside = Tree(QFileInfo(host).path());
        return CWinStandInSystem::LaunchElevatedAndWait(program, parameters, timeLimitMs, exitCode);
    }

private:
    // Remembers whether the latest write worked, so a test can tell a replacement that failed from
    // one that was harmless.
    void Replace() { m_replaced = WriteAll(m_file, m_bytes); }

    Moment m_moment = Never;
    QString m_file;
    QByteArray m_bytes;
    bool m_replaced = false;
    QList<QByteArray> m_started;
    QStringList m_beside;
};

// The stand-in with another local user who is first to make the folder the update's staging
// folder was to be, with a link to a folder of theirs in it.
class CQuickerUserSystem : public CWinStandInSystem
{
public:
    CQuickerUserSystem(const QString &root, const QString &theirs) : CWinStandInSystem(root), m_theirs(theirs) {}

    bool MakeFolder(const std::string &path, const std::string &sddl, std::string *error) override
    {
        const QString folder = QString::fromStdString(HostPath(path));
        if (folder.contains("/.VxSetupStage-") && m_taken.isEmpty() && QDir().mkdir(folder)
            && QFile::link(m_theirs, folder + "/unpacked-Kestrel.zip"))
            m_taken = folder;
        return CWinStandInSystem::MakeFolder(path, sddl, error);
    }
    QString Taken() const { return m_taken; }

private:
    QString m_theirs;
    QString m_taken;
};

// Answers each message box the run shows with the next of its answers ("retry", "cancel"; for
// "close, retry" the program holding the files ends first: the stand-in's list of files in use
// goes) and keeps the questions' texts.
class CQuestionAnswerer : public QObject
{
public:
    CQuestionAnswerer(const QStringList &answers, const QString &filesInUseList)
        : m_answers(answers), m_filesInUseList(filesInUseList)
    {
    }

    QStringList Questions() const { return m_questions; }
    // Called as each question is shown, before it is answered.
    void OnQuestion(std::function<void()> look) { m_look = std::move(look); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        m_questions << box->text();
        if (m_look)
            m_look();
        const QString answer = m_answers.value(m_questions.size() - 1, "cancel");
        QMetaObject::invokeMethod(
            box,
            [this, box, answer] {
                if (answer.startsWith("close"))
                    QFile::remove(m_filesInUseList);
                box->button(answer.endsWith("retry") ? QMessageBox::Retry : QMessageBox::Cancel)->click();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QStringList m_answers;
    QString m_filesInUseList;
    QStringList m_questions;
    std::function<void()> m_look;
};

}  // namespace

Q_DECLARE_METATYPE(CTamperedSystem::Moment)
Q_DECLARE_METATYPE(CSetupManager::RunResult)

class TestWinSetupManager : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    std::unique_ptr<QTemporaryDir> m_work;  // root/ (Windows), tmp/ (TMPDIR), cwd/ (working folder)
    QString m_savedCwd;
    CWinStandInSystem *m_system = nullptr;  // owned by the manager of the test
    bool m_treeChanged = false;  // the served tree is written afresh after the test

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
    QString Receipts() const { return Root() + "/C/ProgramData/vxsetup/solvane"; }
    // The staging folders beside C:/Solvane.
    QStringList StagingFolders() const
    {
        return QDir(Root() + "/C").entryList({".VxSetupStage-*"}, QDir::Dirs | QDir::Hidden);
    }
    // "C:/Apps/Solvane" is ROOT/C/Apps/Solvane.
    QString HostPathOf(const QString &windowsPath) const { return Root() + "/C/" + windowsPath.mid(3); }

    // Each manager gets a system of its own over the same root folder. Two managers made in one
    // test therefore share registry file, desktop and installed files, which lets the second one
    // play a later start of the program.
    std::unique_ptr<CWinSetupManager> NewManager()
    {
        auto system = std::make_unique<CWinStandInSystem>(Root());
        // The raw pointer has to be taken before the move, since the unique_ptr is empty
        // afterwards.
        m_system = system.get();
        return std::make_unique<CWinSetupManager>(std::move(system));
    }

    // Writes the choice into the global state that the manager works from. It leaves the switches
    // for manuals, profiles, drivers and MIDI as they are, so a test that cares about those sets
    // them itself. Keys are compared with exact case, and an unknown key is ignored without
    // notice.
    static void ChooseApps(const QStringList &keys, bool corvinTool)
    {
        for (AppInfo &app : g_apps) {
            // The key doubles as the display name, which is why the expected shortcuts are called
            // Kestrel.lnk, Quill.lnk and so on.
            app.displayName = app.key;
            app.selectedName = keys.contains(app.key) ? app.key : QString();
            // The version is "9." plus the position in g_apps, so each application gets a distinct
            // value: the first gets 9.0 and the sixth 9.5. The expected Versions.ini shows any
            // mix-up between applications.
            app.serverVersion = "9." + QString::number(&app - g_apps);
        }
        // The tool counts as chosen when its name is stored and as not chosen when the text is
        // empty. With no keys and the tool chosen, both switches below become true; with one or
        // more keys the software switch is true and the tool-only switch false; with neither, both
        // are false.
        g_corvinToolSelected = corvinTool ? g_corvinToolName : QString();
        g_installSoftware = !keys.isEmpty() || corvinTool;
        g_corvinToolOnly = keys.isEmpty() && corvinTool;
    }

    // The applications alone: no manuals, profiles or driver installers.
    static void ChooseOnly(const QStringList &keys)
    {
        ChooseApps(keys, false);
        g_installManuals = g_installProfiles = g_installDrivers = g_installMidi = false;
    }

    static void ChooseEverything()
    {
        ChooseApps({"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}, true);
        g_installManuals = g_installProfiles = g_installDrivers = g_installMidi = true;
    }

    // The bytes the server ships for an installer of the install folder.
    QByteArray Shipped(const QString &installer) const
    {
        // For the USB installer this leaves "Drivers/usb dmx drivers.exe", which is both the entry
        // name in the package and the name the manager uses when it lists the installer as
        // missing.
        const QString name = installer.mid(QString("C:/Solvane/").size());
        const QString package = name.startsWith("Drivers/") ? "Win/Drivers.zip" : "Win/loopMIDISetup.zip";
        QProcess unzip;
        // Extracts the single entry to standard output with the unzip program, which must be on
        // the search path. The name goes in as its own argument, so the blanks in it need no
        // quoting.
        unzip.start("unzip", {"-p", m_server.TreeDir() + "/" + package, name});
        // An unzip that cannot be started, crashes or reports an error gives empty bytes, which
        // Trust() turns into a test failure naming the installer.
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

    // From now on the server ships Kestrel.zip with these entries, signed.
    bool ServeKestrel(const ZipEntries &entries)
    {
        m_treeChanged = true;
        return WriteZipFixture(m_server.TreeDir() + "/Win/Kestrel.zip", entries) && m_server.Sign();
    }

    // Kestrel 3.2 with the manuals installed, and the user's files added beside them.
    bool InstallKestrelWithUserFiles()
    {
        ChooseOnly({"Kestrel"});
        g_installManuals = true;
        g_apps[Kestrel].serverVersion = "3.2";
        auto first = NewManager();
        Install(*first);
        bool written = first->m_result == CSetupManager::Succeeded;
        for (const QString &file : UserFiles)
            written = written && WriteAll(InstallDir() + "/" + file, "mine");
        return written;
    }

    // Kestrel 3.2 installed with the user's files, the server at 3.3 (Plugins/new.dll is new),
    // and a running program holding the installed Kestrel.exe, which the update replaces or
    // (updateKeepsIt false) drops; the installed receipt in *receipt.
    bool HoldKestrelForItsUpdate(QByteArray *receipt, bool updateKeepsIt = true)
    {
        if (!InstallKestrelWithUserFiles())
            return false;
        *receipt = ReadAll(Receipts() + "/Kestrel.zip.receipt");
        g_apps[Kestrel].serverVersion = "3.3";
        ZipEntries update = {{"Plugins/new.dll", "new"}};
        if (updateKeepsIt)
            update.insert(update.begin(), {"Kestrel.exe", "MZ Kestrel 3.3\n"});
        return ServeKestrel(update) && WriteAll(Root() + "/files-in-use.txt", InstallDir().toUtf8() + "/Kestrel.exe\n");
    }

    // The run's record of the item named so; an empty one when there is none.
    static CRunReport::Item ItemRecord(const CSetupManager &manager, const QString &name)
    {
        for (const CRunReport::Item &item : manager.ItemRecords())
            if (item.name == name)
                return item;
        return CRunReport::Item();
    }

    void VerifyUserFilesUntouched()
    {
        for (const QString &file : UserFiles)
            QVERIFY2(ReadAll(InstallDir() + "/" + file) == "mine", qPrintable(file));
    }

    // The program of the build that stops at a pause point, run on this stand-in with ARGS
    // until it stops at POINT, then killed there as a power cut would end it.
    bool KillAt(const QString &point, const QStringList &args, QString *err)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("VXSETUP_PLATFORM", "windows");
        env.insert("VXSETUP_WINDOWS_ROOT", Root());
        env.insert("VXSETUP_TEST_PAUSE", point);
        env.insert("TMPDIR", m_work->path() + "/killed-tmp");  // its temporary folder stays
        QDir().mkpath(m_work->path() + "/killed-tmp");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(m_work->path() + "/cwd");
        program.setReadChannel(QProcess::StandardError);
        program.start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane_pausable", args);
        while (!err->contains("paused at ")) {
            if (!program.waitForReadyRead(120000))
                return false;
            *err += QString::fromUtf8(program.readAllStandardError());
        }
        return ::kill(pid_t(program.processId()), SIGKILL) == 0 && program.waitForFinished(60000);
    }

    // One whole installation; returns the server paths it asked for, in order.
    QStringList Install(CWinSetupManager &manager, QStringList *messages = nullptr, bool unattended = false)
    {
        const int logged = m_server.AccessLog().size();
        QSignalSpy done(&manager, &CSetupManager::done);
        QStringList said;
        connect(&manager, &CSetupManager::message, [&said](const QString &text) { said << text; });
        connect(&manager, &CSetupManager::hide, [&said] { said << "(hide)"; });
        connect(&manager, &CSetupManager::show, [&said] { said << "(show)"; });
        manager.StartInstall(unattended);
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
    // One server serves the sample tree to all tests. A test that changes a package in that tree
    // has to put the old bytes back before it can fail, or later tests would download the changed
    // one.
    void initTestCase()
    {
        LoadShippedTranslations();
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
    }

    // Runs before each test and each table row, so all of them start from reset globals, an empty
    // Windows root and an empty working folder. The reset comes first, as the brand and server
    // address set after it must stay in force.
    void init()
    {
        ResetSharedState();
        SetBrand(BrandRow("solvane"));
        g_serverBaseUrl = m_server.SetupUrl();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_work->path() + "/tmp") && QDir().mkpath(m_work->path() + "/cwd"));
        // Sends temporary folders into the test's own area. That is what lets cleanup() demand
        // that nothing is left there.
        qputenv("TMPDIR", (m_work->path() + "/tmp").toUtf8());
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(m_work->path() + "/cwd");  // no local file stands in for a download
    }

    void cleanup()
    {
        if (m_treeChanged)
            QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
        m_treeChanged = false;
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
        QCOMPARE(Processes(), (QStringList{"\"TEMP/Installers/Drivers/usb dmx drivers.exe\"", "\"TEMP/Installers/loopMIDISetup.exe\""}));
        QCOMPARE(Registry(), QString::fromUtf8(ReadAll(QFINDTESTDATA("expected/full-install.reg"))));
        QCOMPARE(m_system->AssociationNotices(), 1);
        QCOMPARE(Tree(Desktop()), (QStringList{"Kestrel.lnk", "Nimbus.lnk", "Orbis.lnk", "Orbis2.lnk", "Quill.lnk"}));
        QCOMPARE(ReadAll(Desktop() + "/Kestrel.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Kestrel.exe\nIconLocation=C:/Solvane/Kestrel.exe, 11\n"));
        QCOMPARE(ReadAll(Desktop() + "/Nimbus.lnk"),
                 QByteArray("TargetPath=C:/Solvane/Nimbus 2.exe\nIconLocation=C:/Solvane/Nimbus 2.exe, 0\n"));
        // The desktop is every user's (the Public Desktop), and so is the Start menu folder.
        QCOMPARE(Tree(Root() + "/StartMenu"), (QStringList{"Solvane/", "Solvane/Kestrel.lnk", "Solvane/Nimbus.lnk",
                                                           "Solvane/Orbis.lnk", "Solvane/Orbis2.lnk", "Solvane/Quill.lnk"}));
        QCOMPARE(ReadAll(Root() + "/StartMenu/Solvane/Kestrel.lnk"), KestrelShortcut);
        QCOMPARE(Tree(Receipts()),
                 (QStringList{"Common.zip.receipt", "CorvinTool.zip.receipt", "Drivers.zip.receipt",
                              "Firmwares.ini.receipt", "Firmwares.zip.receipt", "Kestrel.zip.receipt",
                              "Manuals.zip.receipt", "Misc.zip.receipt", "Nimbus.zip.receipt", "Orbis.zip.receipt",
                              "Orbis2.zip.receipt", "Profiles.zip.receipt", "QUILL.zip.receipt", "Qt.zip.receipt",
                              "Setup.zip.receipt", "Vesper.zip.receipt", "Vesper_Data.zip.receipt",
                              "loopMIDISetup.zip.receipt", "solvane.cfg.receipt"}));
        QVERIFY(ReadAll(Receipts() + "/Setup.zip.receipt").endsWith(" setup_win_solvane.exe\n"));
        QCOMPARE(StagingFolders(), QStringList());

        // A later start finds the installation through the install log.
        auto next = NewManager();
        next->LoadInstallLog();
        QCOMPARE(next->m_previousDir, QString("C:/Solvane"));
        QSignalSpy done(next.get(), &CSetupManager::done);
        next->Uninstall(false);
        QCOMPARE(done.size(), 1);
        QCOMPARE(Registry(), QString::fromUtf8(ReadAll(QFINDTESTDATA("expected/after-uninstall.reg"))));
        QCOMPARE(Tree(Desktop()), QStringList());
        QCOMPARE(Tree(Root() + "/StartMenu"), QStringList());
        QCOMPARE(Tree(InstallDir()), QStringList());
        QVERIFY(!QFileInfo::exists(Receipts()));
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

        const QStringList usb = {"\"TEMP/Installers/Drivers/usb dmx drivers.exe\""};
        // Without applications neither Common.zip nor Win/Setup.zip is fetched, and the programs
        // of the earlier installation stay. Only the tool itself and the old driver are replaced
        // or removed.
        QTest::newRow("CorvinTool only") << QStringList() << true << QStringList{UsbInstaller} << ""
                                         << "Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/CorvinTool.zip "
                                            "Win/Drivers.zip"
                                         << QStringList() << usb << QStringList{"CorvinTool.exe", "Drivers/old.exe"}
                                         << false << false;
        QTest::newRow("drivers without software") << QStringList() << false << QStringList{UsbInstaller} << ""
                                                  << "Win/Drivers.zip" << QStringList() << usb
                                                  << QStringList{"Drivers/old.exe"} << false << false;
        // The refused installer costs only itself: it is not started and is listed by its name
        // below the install folder, while the application is still installed, registered and given
        // its shortcut.
        QTest::newRow("unsigned driver installer")
            << QStringList{"Kestrel"} << false << QStringList() << ""
            << "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/Qt.zip Win/Misc.zip "
               "Win/Kestrel.zip Win/Setup.zip Win/Drivers.zip"
            << QStringList{"Drivers/usb dmx drivers.exe"} << QStringList()
            << QStringList{"Drivers/old.exe", "Kestrel.exe", "old.ini"} << true << true;
        // The failure does not stop the queue: Orbis and the drivers are still fetched and
        // installed. The earlier Kestrel.exe is gone all the same, because the cleanup does not
        // wait for the new package to prove usable. The list names the package without its Win/
        // folder.
        QTest::newRow("package that fails to unpack")
            << QStringList{"Kestrel", "Orbis"} << false << QStringList{UsbInstaller} << "Win/Kestrel.zip"
            << "Common.zip Firmwares.zip Firmwares.ini OEM/solvane/solvane.cfg Win/Qt.zip Win/Misc.zip "
               "Win/Kestrel.zip Win/Orbis.zip Win/Setup.zip Win/Drivers.zip"
            << QStringList{"Kestrel.zip"} << usb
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
        // One file for each fate: programs that may be chosen or not, an old driver, a loose file
        // and a file in a folder unknown to the setup. Notes/keep.txt is in no row's removed list,
        // so it has to survive every run.
        const QStringList earlier = {"CorvinTool.exe", "Drivers/old.exe", "Kestrel.exe", "old.ini", "Notes/keep.txt"};
        for (const QString &file : earlier)
            QVERIFY(WriteAll(InstallDir() + "/" + file, "earlier installation"));
        // The original bytes are taken before the package is overwritten, so that the shared
        // server tree can be restored after the run.
        const QByteArray served = damaged.isEmpty() ? QByteArray() : ReadAll(m_server.TreeDir() + "/" + damaged);
        if (!damaged.isEmpty()) {
            // Lists to its end (it passes the form check), but its deflated data is spoilt.
            QByteArray program;
            // The multiplication scatters the numbers (0, 7919, 5831 and so on), so the text does
            // not shrink to almost nothing. The compressed data then fills most of the archive,
            // and its middle byte lies in that data and not in a header.
            for (int line = 0; line < 4000; ++line)
                program += "line " + QByteArray::number(line * 7919 % 10007) + "\n";
            QByteArray zip = ZipFixtureBytes({{"Kestrel.exe", program}});
            // XOR with a value other than zero changes the byte whatever it was, so the damage
            // cannot turn out to be no damage.
            zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 0x55);
            QVERIFY(WriteAll(m_server.TreeDir() + "/" + damaged, zip));
        }
        auto manager = NewManager();
        const QString requested = Install(*manager).join(' ');
        // Restored before the first comparison, because a failing QCOMPARE leaves the function and
        // would leave the damaged package for the tests that follow.
        if (!damaged.isEmpty())
            QVERIFY(WriteAll(m_server.TreeDir() + "/" + damaged, served));
        QCOMPARE(requested, queue);
        QCOMPARE(manager->m_missing, missing);
        QCOMPARE(manager->m_result, missing.isEmpty() ? CSetupManager::Succeeded : CSetupManager::MissingFiles);
        QCOMPARE(Processes(), processes);
        for (const QString &file : earlier) {
            // True both for a deleted file, which reads as empty, and for one overwritten by a new
            // version. The old Kestrel.exe is overwritten in the unsigned driver row and deleted
            // in the damaged package row; both count as removed.
            const bool replaced = ReadAll(InstallDir() + "/" + file) != "earlier installation";
            QVERIFY2(replaced == removed.contains(file), qPrintable(file));
        }
        // The closing bracket makes this match the key's own header line and not a longer key that
        // begins with the same name.
        QCOMPARE(Registry().contains("Uninstall\\Solvane]"), registered);
        // Holds in all rows, even the one that installs drivers alone: the folder is recorded for
        // later starts although there may be no uninstall entry.
        QVERIFY(Registry().contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Solvane]\n@=\"C:/Solvane\"\n"));
        QCOMPARE(QFile::exists(InstallDir() + "/Versions.ini"), versionFile);
        // The file type and the shortcut depend on the package having been unpacked, not just on
        // the application being chosen. The only package damaged in this table is Kestrel's, so
        // the Orbis shortcut below needs no such condition.
        QCOMPARE(Registry().contains(".vx2"), apps.contains("Kestrel") && damaged.isEmpty());
        QCOMPARE(QFile::exists(Desktop() + "/Kestrel.lnk"), apps.contains("Kestrel") && damaged.isEmpty());
        QCOMPARE(QFile::exists(Desktop() + "/Orbis.lnk"), apps.contains("Orbis"));
    }

    // An update that fails leaves the installed version whole, its shortcut and receipt too, and
    // the closing text says which version was kept and why.
    void updateFailureKeepsInstalledVersion_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");

        QTest::newRow("package missing on the server") << "missing" << "HTTP 404";
        QTest::newRow("damaged package") << "damaged" << "CRC error in Kestrel.exe";
        QTest::newRow("refused entry after good ones")
            << "refused"
            << "entry Plugins/CON.dll cannot be unpacked on Windows: the name is a device name on Windows; rename it";
    }

    void updateFailureKeepsInstalledVersion()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QVERIFY(InstallKestrelWithUserFiles());
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), ShippedKestrel);
        const QByteArray receipt = ReadAll(Receipts() + "/Kestrel.zip.receipt");
        QVERIFY(receipt.contains("\nversion 3.2\n"));
        QByteArray program;
        for (int line = 0; line < 4000; ++line)
            program += "line " + QByteArray::number(line * 7919 % 10007) + "\n";
        ZipEntries update = {{"Kestrel.exe", program}, {"Plugins/new.dll", "new"}};
        if (fault == "refused")
            update << ZipFixtureEntry{"Plugins/CON.dll", "refused"};
        QVERIFY(ServeKestrel(update));
        const QString package = m_server.TreeDir() + "/Win/Kestrel.zip";
        if (fault == "missing")
            QVERIFY(QFile::remove(package));
        if (fault == "damaged") {
            // Lists to its end (it passes the form check), but its deflated data is spoilt.
            QByteArray zip = ZipFixtureBytes(update);
            zip[zip.size() / 3] = char(zip[zip.size() / 3] ^ 0x55);
            QVERIFY(WriteAll(package, zip) && m_server.Sign());
        }
        g_apps[Kestrel].serverVersion = "3.3";
        auto manager = NewManager();
        QStringList messages;
        Install(*manager, &messages);
        QCOMPARE(manager->m_result, CSetupManager::MissingFiles);
        QCOMPARE(manager->m_missing, QStringList{"Kestrel.zip"});
        QVERIFY2(messages.last().endsWith("\n\nKestrel: the installed version 3.2 was kept (Kestrel.zip: " + reason + ")"),
                 qPrintable(messages.last()));
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), ShippedKestrel);
        QCOMPARE(ReadAll(Desktop() + "/Kestrel.lnk"), KestrelShortcut);
        QCOMPARE(ReadAll(Receipts() + "/Kestrel.zip.receipt"), receipt);
        QVERIFY(!QFileInfo::exists(InstallDir() + "/Plugins"));
        QVERIFY(Registry().contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\kestrel.vx2]"));
        VerifyUserFilesUntouched();
        QCOMPARE(StagingFolders(), QStringList());
    }

    // An update while a running program that the Restart Manager does not name (a service, or
    // any program under Wine) holds the installed Kestrel.exe open. Where Windows lets it be
    // renamed, the old file moves into the staging folder and is deleted at the restart, the
    // rest of the package is replaced, and the run asks for the restart; where not, the
    // installed version stays whole.
    void updateWhileAFileIsInUse_data()
    {
        QTest::addColumn<bool>("renamable");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<bool>("restartManagerFails");  // rather than naming nobody

        QTest::newRow("renamable, window") << true << false << false;
        QTest::newRow("renamable, unattended") << true << true << false;
        QTest::newRow("not even renamable") << false << true << false;
        QTest::newRow("the Restart Manager cannot be asked") << true << true << true;
    }

    void updateWhileAFileIsInUse()
    {
        QFETCH(bool, renamable);
        QFETCH(bool, unattended);
        QFETCH(bool, restartManagerFails);
        QByteArray receipt;
        QVERIFY(HoldKestrelForItsUpdate(&receipt));
        const QString held = InstallDir() + "/Kestrel.exe";
        QVERIFY(WriteAll(Root() + (restartManagerFails ? "/restart-manager-fails" : "/unnamed-holders.txt"),
                         held.toUtf8() + "\n"));
        if (!renamable)
            QVERIFY(WriteAll(Root() + "/not-renamable.txt", held.toUtf8() + "\n"));
        const QString logFile = m_work->path() + "/run.log";
        QVERIFY(g_runLog.Open(logFile, false).isEmpty());
        auto manager = NewManager();
        manager->CreateTempDir();  // as the start-up makes it
        QStringList messages;
        Install(*manager, &messages, unattended);
        manager->RemoveTempDir();  // as the program does when it ends
        g_runLog.Close();
        const QString log = QString::fromUtf8(ReadAll(logFile));
        const QString named = renamable ? held + " is in use by a program Windows does not name: it moved to "
                                        : "cannot replace " + held
                                              + ", in use by a program Windows does not name: Access is denied.";
        QVERIFY2(log.contains(named), qPrintable(log));
        const QString unasked = "Kestrel.zip: the Restart Manager cannot tell which programs hold its files (Access "
                                "is denied.); files in use are found by opening them";
        QCOMPARE(log.contains(unasked), restartManagerFails);
        if (!renamable) {
            QCOMPARE(manager->m_result, CSetupManager::MissingFiles);
            QCOMPARE(manager->m_missing, QStringList{"Kestrel.zip"});
            QVERIFY(!manager->m_restartRequired);
            QCOMPARE(ReadAll(held), ShippedKestrel);
            QCOMPARE(ReadAll(Receipts() + "/Kestrel.zip.receipt"), receipt);
            QVERIFY(!QFileInfo::exists(InstallDir() + "/Plugins"));
            QVERIFY(!QFileInfo::exists(Root() + "/pending-renames.txt"));
            QCOMPARE(StagingFolders(), QStringList());
            return;
        }
        QCOMPARE(manager->m_result, CSetupManager::RestartRequired);
        QVERIFY(manager->m_restartRequired);
        QCOMPARE(manager->m_missing, QStringList());
        QCOMPARE(ReadAll(held), QByteArray("MZ Kestrel 3.3\n"));
        QCOMPARE(ReadAll(InstallDir() + "/Plugins/new.dll"), QByteArray("new"));
        VerifyUserFilesUntouched();
        // The staging folder stays with the old file in it, which the restart deletes.
        const QStringList staging = StagingFolders();
        QCOMPARE(staging.size(), 1);
        const QString aside = Root() + "/C/" + staging.first() + "/Kestrel.zip.backup/Kestrel.exe";
        QCOMPARE(ReadAll(aside), ShippedKestrel);
        QCOMPARE(Lines(ReadAll(Root() + "/pending-renames.txt")),
                 (QStringList{"DELETE " + aside, "DELETE " + Root() + "/C/" + staging.first() + "/Kestrel.zip.backup"}));
        if (!unattended)
            QVERIFY2(messages.last().endsWith("\n\nRestart Windows to finish."), qPrintable(messages.last()));
    }

    // An update while Kestrel, which the Restart Manager names, holds the installed Kestrel.exe
    // (and with it the package's other files: Plugins/new.dll is new). Before anything moves, the
    // window asks to close it, Retry or Cancel, and asks again while it still runs; a Cancel and
    // an unattended run keep the installed version whole and name the program.
    void updateWhileANamedProgramHoldsAFile_data()
    {
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<QStringList>("answers");  // "retry", "cancel", or "close, retry": Kestrel ends first
        QTest::addColumn<bool>("placed");

        QTest::addColumn<bool>("updateKeepsIt");
        QTest::addColumn<QString>("heldAs");  // the stand-in's list: a file open, or a running program's image

        const QString open = "files-in-use.txt";
        const QString image = "running-images.txt";
        QTest::newRow("unattended") << true << QStringList() << false << true << open;
        QTest::newRow("unattended, a running image") << true << QStringList() << false << true << image;
        QTest::newRow("unattended, the update drops the file") << true << QStringList() << false << false << open;
        QTest::newRow("window, Cancel") << false << QStringList{"cancel"} << false << true << open;
        QTest::newRow("window, Retry while it runs, Cancel") << false << QStringList{"retry", "cancel"} << false << true
                                                             << open;
        QTest::newRow("window, closed, Retry") << false << QStringList{"close, retry"} << true << true << open;
        QTest::newRow("window, a running image closed, Retry") << false << QStringList{"close, retry"} << true << true
                                                               << image;
    }

    void updateWhileANamedProgramHoldsAFile()
    {
        QFETCH(bool, unattended);
        QFETCH(QStringList, answers);
        QFETCH(bool, placed);
        QFETCH(bool, updateKeepsIt);
        QFETCH(QString, heldAs);
        QByteArray receipt;
        QVERIFY(HoldKestrelForItsUpdate(&receipt, updateKeepsIt));
        const QString held = InstallDir() + "/Kestrel.exe";
        if (heldAs != "files-in-use.txt")
            QVERIFY(QFile::rename(Root() + "/files-in-use.txt", Root() + "/" + heldAs));
        const QString logFile = m_work->path() + "/run.log";
        QVERIFY(g_runLog.Open(logFile, false).isEmpty());
        CQuestionAnswerer answerer(answers, Root() + "/" + heldAs);
        // While the question is open, nothing has moved yet.
        const QStringList installed = Tree(InstallDir());
        QStringList untouchedAtQuestion;
        answerer.OnQuestion([&] {
            const bool journal = !Tree(Root() + "/C").filter(".journal").isEmpty();
            untouchedAtQuestion << (Tree(InstallDir()) == installed && !journal ? "untouched" : "changed");
        });
        qApp->installEventFilter(&answerer);
        auto manager = NewManager();
        Install(*manager, nullptr, unattended);
        qApp->removeEventFilter(&answerer);
        g_runLog.Close();
        const QString question = "These programs use files of Kestrel that the installation replaces:\n\n"
                                 "Kestrel.exe (4711)\n\n"
                                 "Close them, then choose Retry. Cancel keeps the installed version.";
        QCOMPARE(answerer.Questions(), QStringList(QVector<QString>(answers.size(), question).toList()));
        QCOMPARE(untouchedAtQuestion, QStringList(QVector<QString>(answers.size(), "untouched").toList()));
        QVERIFY(!manager->m_restartRequired);
        QVERIFY(!QFileInfo::exists(Root() + "/pending-renames.txt"));
        QCOMPARE(StagingFolders(), QStringList());
        VerifyUserFilesUntouched();
        if (placed) {
            QCOMPARE(manager->m_result, CSetupManager::Succeeded);
            QCOMPARE(ReadAll(held), QByteArray("MZ Kestrel 3.3\n"));
            QCOMPARE(ReadAll(InstallDir() + "/Plugins/new.dll"), QByteArray("new"));
            return;
        }
        QCOMPARE(manager->m_result, CSetupManager::MissingFiles);
        QCOMPARE(manager->m_missing, QStringList{"Kestrel.zip"});
        const QString reason = "not placed, in use by Kestrel.exe (4711): close it and run the installer again";
        const CRunReport::Item kestrel = ItemRecord(*manager, "Kestrel.zip");
        QCOMPARE(kestrel.reason, reason);
        QCOMPARE(kestrel.action, QString("kept"));
        const QString log = QString::fromUtf8(ReadAll(logFile));
        QVERIFY2(log.contains("Kestrel.zip: files of the installation are in use by Kestrel.exe (4711)\n"), qPrintable(log));
        QVERIFY2(log.contains("Kestrel: the installed version 3.2 was kept (Kestrel.zip: " + reason + ")"), qPrintable(log));
        QCOMPARE(ReadAll(held), ShippedKestrel);
        QCOMPARE(ReadAll(Receipts() + "/Kestrel.zip.receipt"), receipt);
        QVERIFY(!QFileInfo::exists(InstallDir() + "/Plugins"));
    }

    // The question may stay open a long while: the install folder is looked at after it, so one
    // swapped for a link meanwhile gets nothing.
    void installFolderSwappedForALinkDuringTheQuestion()
    {
        QByteArray receipt;
        QVERIFY(HoldKestrelForItsUpdate(&receipt));
        const QString moved = Root() + "/C/moved";
        CQuestionAnswerer answerer({"close, retry"}, Root() + "/files-in-use.txt");
        bool swapped = false;
        answerer.OnQuestion([&] { swapped = QDir().rename(InstallDir(), moved) && QFile::link(moved, InstallDir()); });
        qApp->installEventFilter(&answerer);
        auto manager = NewManager();
        Install(*manager);
        qApp->removeEventFilter(&answerer);
        QCOMPARE(answerer.Questions().size(), 1);
        QVERIFY(swapped);
        QCOMPARE(ItemRecord(*manager, "Kestrel.zip").reason, QString("not placed, C:/Solvane is a link or junction"));
        QCOMPARE(ReadAll(moved + "/Kestrel.exe"), ShippedKestrel);
        QVERIFY(!QFileInfo::exists(moved + "/Plugins"));
    }

    // Windows takes "c:/SOLVANE" for C:/Solvane: an update chosen in another spelling is the same
    // installation's, under the spelling on the disk, so what it drops goes and its receipt keeps
    // the one place. (This stand-in's disk tells case apart, as Windows' does not: without that,
    // the update would land in a folder of its own here.)
    void updateChosenInAnotherSpelling()
    {
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.2\n"}, {"Old/only-in-3.2.dll", "old"}}));
        QVERIFY(InstallKestrelWithUserFiles());
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.3\n"}}));
        auto update = NewManager();
        update->SetInstallDir("c:/SOLVANE");
        Install(*update);
        QCOMPARE(update->m_result, CSetupManager::Succeeded);
        QCOMPARE(update->m_installDir, QString("C:/Solvane"));
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), QByteArray("MZ Kestrel 3.3\n"));
        QVERIFY(!QFileInfo::exists(InstallDir() + "/Old"));
        QVERIFY(!QFileInfo::exists(Root() + "/C/SOLVANE"));
        QVERIFY(ReadAll(Receipts() + "/Kestrel.zip.receipt").contains("\nroot " + InstallDir().toUtf8() + "\n"));
        VerifyUserFilesUntouched();
    }

    // A Cancel holds for the rest of the run: a later package whose files a running program
    // holds keeps its installed version without a second question.
    void cancelKeepsEveryPackageInUse()
    {
        QByteArray receipt;
        QVERIFY(HoldKestrelForItsUpdate(&receipt));
        QVERIFY(WriteZipFixture(m_server.TreeDir() + "/Manuals.zip", {{"Manuals/Kestrel.txt", "Kestrel manual 3.3\n"}})
                && m_server.Sign());
        const QString manual = InstallDir() + "/Manuals/Kestrel.txt";
        QVERIFY(WriteAll(Root() + "/files-in-use.txt", (InstallDir() + "/Kestrel.exe\n" + manual + "\n").toUtf8()));
        CQuestionAnswerer answerer({"cancel"}, Root() + "/files-in-use.txt");
        qApp->installEventFilter(&answerer);
        auto manager = NewManager();
        Install(*manager);
        qApp->removeEventFilter(&answerer);
        QCOMPARE(answerer.Questions().size(), 1);
        QVERIFY2(answerer.Questions().first().startsWith("These programs use files of Manuals that"),
                 qPrintable(answerer.Questions().first()));
        QCOMPARE(manager->m_missing, (QStringList{"Manuals.zip", "Kestrel.zip"}));
        QCOMPARE(ReadAll(manual), QByteArray("Kestrel manual\n"));
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), ShippedKestrel);
    }

    // What an installation in another folder placed is not this update's: a program holding it
    // raises no question, and the new folder gets the update.
    void updateIntoAnotherFolderWhileTheFirstIsInUse()
    {
        QByteArray receipt;
        QVERIFY(HoldKestrelForItsUpdate(&receipt));
        CQuestionAnswerer answerer({}, QString());
        qApp->installEventFilter(&answerer);
        auto manager = NewManager();
        manager->SetInstallDir("C:/Apps/Solvane");
        Install(*manager);
        qApp->removeEventFilter(&answerer);
        QCOMPARE(answerer.Questions(), QStringList());
        QCOMPARE(manager->m_result, CSetupManager::Succeeded);
        QCOMPARE(ReadAll(HostPathOf("C:/Apps/Solvane/Kestrel.exe")), QByteArray("MZ Kestrel 3.3\n"));
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), ShippedKestrel);
    }

    // Another user who made the folder the update's staging folder was to be, with a link in it,
    // gets nothing placed through it: the run makes its staging folder under another name.
    void stagingFolderNameTakenFirst()
    {
        ChooseOnly({"Kestrel"});
        const QString theirs = Root() + "/theirs";
        QVERIFY(WriteAll(theirs + "/notes.txt", "theirs"));
        auto system = std::make_unique<CQuickerUserSystem>(Root(), theirs);
        CQuickerUserSystem *quicker = system.get();
        m_system = system.get();
        CWinSetupManager manager(std::move(system));
        Install(manager);
        QCOMPARE(manager.m_result, CSetupManager::Succeeded);
        QVERIFY(!quicker->Taken().isEmpty());
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), ShippedKestrel);
        QCOMPARE(Tree(theirs), QStringList{"notes.txt"});
        QCOMPARE(StagingFolders(), QStringList{QFileInfo(quicker->Taken()).fileName()});
        QCOMPARE(Tree(quicker->Taken()), QStringList{"unpacked-Kestrel.zip/"});  // their link, as it was
        QVERIFY(QFileInfo(quicker->Taken() + "/unpacked-Kestrel.zip").isSymLink());
    }

    // A folder of a staging folder's name that is not the installer's (another user's, or one
    // others may change) is not read: its journal and backup could say anything. It stays, and
    // the run says so.
    void untrustedStagingFolderIgnored_data()
    {
        QTest::addColumn<QString>("listedIn");  // the stand-in's list that marks the planted folder
        QTest::addColumn<QString>("why");

        QTest::newRow("another user's") << "foreign-owners.txt" << "it belongs to another user";
        QTest::newRow("open to others") << "open-to-others.txt" << "other users could change it";
    }

    void untrustedStagingFolderIgnored()
    {
        QFETCH(QString, listedIn);
        QFETCH(QString, why);
        QVERIFY(InstallKestrelWithUserFiles());
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.3\n"}}));
        QString err;
        QVERIFY2(KillAt("swap-merging:Kestrel.zip", {"Kestrel"}, &err), qPrintable(err));
        QCOMPARE(StagingFolders().size(), 1);
        // The killed run's folder, copied by another user under a name of the same pattern, with
        // their own program as the version before.
        const QString killed = Root() + "/C/" + StagingFolders().first();
        const QString planted = killed.left(killed.size() - 6) + "Zz9Zz9";
        QProcess copy;
        copy.start("cp", {"-a", killed, planted});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        QVERIFY(CFileSwap::RemoveTree(killed));
        QVERIFY(WriteAll(planted + "/Kestrel.zip.backup/Kestrel.exe", "MZ planted by another user\n"));
        const QString windowsPlanted = "C:/" + QFileInfo(planted).fileName();
        QVERIFY(WriteAll(Root() + "/" + listedIn, windowsPlanted.toUtf8() + "\n"));
        const QString logFile = m_work->path() + "/run.log";
        QVERIFY(g_runLog.Open(logFile, false).isEmpty());
        ChooseOnly({});  // nothing to fetch: the next run only finds what was left
        auto next = NewManager();
        Install(*next);
        g_runLog.Close();
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), QByteArray("MZ Kestrel 3.3\n"));
        QCOMPARE(ReadAll(planted + "/Kestrel.zip.backup/Kestrel.exe"), QByteArray("MZ planted by another user\n"));
        const QString log = QString::fromUtf8(ReadAll(logFile));
        QVERIFY2(log.contains("Ignored the staging folder " + planted + ": " + why
                              + "; what it holds is not put back (--repair fetches what differs)"),
                 qPrintable(log));
    }

    // The user's files stay through an update and through the uninstallation, which removes
    // everything the receipts list and only that.
    void userFilesSurviveUpdateAndUninstallation()
    {
        QVERIFY(InstallKestrelWithUserFiles());
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.3\n"}}));
        auto update = NewManager();
        Install(*update);
        QCOMPARE(update->m_result, CSetupManager::Succeeded);
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), QByteArray("MZ Kestrel 3.3\n"));
        VerifyUserFilesUntouched();

        auto uninstall = NewManager();
        uninstall->LoadInstallLog();
        QSignalSpy done(uninstall.get(), &CSetupManager::done);
        uninstall->Uninstall(false);
        QCOMPARE(done.size(), 1);
        QCOMPARE(uninstall->m_result, CSetupManager::Succeeded);
        QCOMPARE(Tree(InstallDir()), (QStringList{"Manuals/", "Manuals/x.pdf", "Tools/", "Tools/y", "my.ini", "notes.txt"}));
        VerifyUserFilesUntouched();
        QCOMPARE(Tree(Desktop()), QStringList());
        QVERIFY(!Registry().contains("kestrel.vx2"));
        QVERIFY(!QFileInfo::exists(Receipts()));
    }

    // Apps & features starts the installed setup program, which Windows does not let go while it
    // runs: it moves beside the install folder and is deleted at the next start, and the
    // uninstallation is complete. The next run removes the folder it moved to.
    void runningSetupProgramMovedAside()
    {
        QVERIFY(InstallKestrelWithUserFiles());
        QVERIFY(WriteAll(Root() + "/running-program.txt", "C:\\Solvane\\setup_win_solvane.exe\n"));
        const QByteArray program = ReadAll(InstallDir() + "/setup_win_solvane.exe");
        QVERIFY(!program.isEmpty());
        auto uninstall = NewManager();
        uninstall->LoadInstallLog();
        QSignalSpy done(uninstall.get(), &CSetupManager::done);
        uninstall->Uninstall(false);
        QCOMPARE(done.size(), 1);
        QCOMPARE(uninstall->m_result, CSetupManager::Succeeded);
        QCOMPARE(Tree(InstallDir()), (QStringList{"Manuals/", "Manuals/x.pdf", "Tools/", "Tools/y", "my.ini", "notes.txt"}));
        const QStringList aside = StagingFolders();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(ReadAll(Root() + "/C/" + aside.first() + "/setup_win_solvane.exe"), program);
        QCOMPARE(Lines(ReadAll(Root() + "/pending-renames.txt")),
                 (QStringList{"DELETE C:/" + aside.first() + "/setup_win_solvane.exe", "DELETE C:/" + aside.first()}));

        QVERIFY(QFile::remove(Root() + "/running-program.txt"));
        ChooseOnly({"Kestrel"});
        auto next = NewManager();
        Install(*next);
        QCOMPARE(next->m_result, CSetupManager::Succeeded);
        QCOMPARE(StagingFolders(), QStringList());
    }

    // A run killed while it swaps an update in leaves its staging folder with the swap's journal;
    // the next run finishes the swap when its receipt was installed and undoes it otherwise, so
    // the package is wholly one version, and then removes the folder.
    void interruptedSwapFinishedOrUndone_data()
    {
        QTest::addColumn<QString>("pausePoint");
        QTest::addColumn<QString>("phase");  // the journal's last line
        QTest::addColumn<bool>("finished");

        QTest::newRow("nothing moved yet") << "swap-placing:Kestrel.zip" << "placing" << false;
        QTest::newRow("first entry moved") << "swap-merging:Kestrel.zip" << "placing" << false;
        QTest::newRow("all moved, old receipt") << "swap-placed:Kestrel.zip" << "placed" << false;
        QTest::newRow("new receipt installed") << "swap-done:Kestrel.zip" << "done" << true;
    }

    void interruptedSwapFinishedOrUndone()
    {
        QFETCH(QString, pausePoint);
        QFETCH(QString, phase);
        QFETCH(bool, finished);
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.2\n"}, {"Old/only-in-3.2.dll", "old"}}));
        QVERIFY(InstallKestrelWithUserFiles());
        QVERIFY(ServeKestrel({{"Kestrel.exe", "MZ Kestrel 3.3\n"}, {"New/added.dll", "new"}}));
        QString err;
        QVERIFY2(KillAt(pausePoint, {"Kestrel"}, &err), qPrintable(err));
        const QStringList left = StagingFolders();
        QCOMPARE(left.size(), 1);
        QCOMPARE(Lines(ReadAll(Root() + "/C/" + left.first() + "/Kestrel.zip.journal")).last(), phase);

        ChooseOnly({});  // nothing to fetch: the next run only finds what the killed one left
        auto next = NewManager();
        Install(*next);
        QCOMPARE(StagingFolders(), QStringList());
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"),
                 finished ? QByteArray("MZ Kestrel 3.3\n") : QByteArray("MZ Kestrel 3.2\n"));
        QCOMPARE(QFileInfo::exists(InstallDir() + "/New"), finished);
        QCOMPARE(QFileInfo::exists(InstallDir() + "/Old"), !finished);
        QCOMPARE(ReadAll(InstallDir() + "/Old/only-in-3.2.dll"), finished ? QByteArray() : QByteArray("old"));
        const QByteArray receipt = ReadAll(Receipts() + "/Kestrel.zip.receipt");
        QCOMPARE(receipt.contains(" New/added.dll\n"), finished);
        QCOMPARE(receipt.contains(" Old/only-in-3.2.dll\n"), !finished);
        VerifyUserFilesUntouched();
    }

    // Another local user may replace the driver installer in the install folder at any moment,
    // or plant a library beside it: what is checked and started is the installer unpacked from
    // its package into the run's private folder, with the package's companion files beside it.
    void elevatedStartFromPrivateUnpack_data()
    {
        QTest::addColumn<CTamperedSystem::Moment>("replaced");  // the install folder's copy, at the check
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<bool>("started");

        QTest::newRow("as shipped") << CTamperedSystem::Never << true << true;
        // The start is expected even though the copy in the install folder is replaced, since that
        // copy is neither checked nor run.
        QTest::newRow("replaced in the install folder before the check") << CTamperedSystem::BeforeCheck << true
                                                                         << true;
        QTest::newRow("replaced in the install folder after the check") << CTamperedSystem::AfterCheck << true
                                                                        << true;
        QTest::newRow("not signed") << CTamperedSystem::Never << false << false;
    }

    void elevatedStartFromPrivateUnpack()
    {
        QFETCH(CTamperedSystem::Moment, replaced);
        QFETCH(bool, isSigned);
        QFETCH(bool, started);
        // Taken while the server still holds its own package. Trust() below reads the package
        // again after it has been rewritten, which works because the new package carries these
        // same installer bytes.
        const QByteArray shipped = Shipped(UsbInstaller);
        const QByteArray planted = "MZ planted by another user\n";
        const QString package = m_server.TreeDir() + "/Win/Drivers.zip";
        const QByteArray served = ReadAll(package);
        QVERIFY(WriteZipFixture(package, {{"Drivers/usb dmx drivers.exe", shipped},
                                          {"Drivers/usbdmx.inf", "[Version]\n"},
                                          {"Drivers/usbdmx.cat", "catalog"},
                                          {"Drivers/x64/usbdmx.sys", "driver"}}));
        // Without this call there is no trusted.txt at all, which differs from partialRun(), where
        // an empty list writes an empty file. Both mean that nothing is signed.
        if (isSigned)
            Trust({UsbInstaller});
        // Planted before the run: a library the installer would load from its own folder.
        QVERIFY(WriteAll(InstallDir() + "/Drivers/version.dll", planted));
        ChooseApps({}, false);
        g_installManuals = g_installProfiles = false;
        g_installDrivers = true;
        // Built by hand instead of through NewManager(), because the test needs its own system
        // class. The manager takes ownership, and the plain pointer is good until the manager goes
        // out of scope at the end of the test.
        auto system = std::make_unique<CTamperedSystem>(Root());
        CTamperedSystem *tampered = system.get();
        tampered->ReplaceAt(replaced, InstallDir() + "/Drivers/usb dmx drivers.exe", planted);
        CWinSetupManager manager(std::move(system));
        const QString requested = Install(manager).join(' ');
        QVERIFY(WriteAll(package, served));
        QCOMPARE(requested, QString("Win/Drivers.zip"));
        // Makes sure the replacement really happened in the rows that ask for it; otherwise those
        // rows would pass without testing anything.
        QCOMPARE(tampered->Replaced(), replaced != CTamperedSystem::Never);
        QCOMPARE(manager.m_missing, started ? QStringList() : QStringList{"Drivers/usb dmx drivers.exe"});
        QCOMPARE(Processes(),
                 started ? QStringList{"\"TEMP/Installers/Drivers/usb dmx drivers.exe\""} : QStringList());
        // Compares contents as well as the path: the bytes started must be those from the package,
        // not the planted ones.
        QCOMPARE(tampered->Started(), started ? QList<QByteArray>{shipped} : QList<QByteArray>());
        // An exact list, so it proves two things at once: the companion files were unpacked beside
        // the installer, subfolder included, and the planted version.dll was not there to be
        // loaded.
        if (started)
            QCOMPARE(tampered->StartedBeside(), (QStringList{"usb dmx drivers.exe", "usbdmx.cat", "usbdmx.inf", "x64/",
                                                             "x64/usbdmx.sys"}));
    }

    // A driver installer that ends with a failure code is listed; "done, restart needed" is no
    // failure, but the run says it and ends with RestartRequired (exit 3010) when nothing else
    // failed. An unattended run stops an installer that has not ended at the time limit.
    void installerEndJudged_data()
    {
        QTest::addColumn<QString>("exitCode");  // "never": it does not end by itself
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<bool>("alsoMissing");  // another item of the run fails
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<CSetupManager::RunResult>("result");
        QTest::addColumn<QString>("process");  // after the installer's quoted path
        QTest::newRow("0") << "0" << false << false << false << false << CSetupManager::Succeeded << "";
        QTest::newRow("3010, restart needed") << "3010" << false << false << false << true
                                              << CSetupManager::RestartRequired << "";
        QTest::newRow("1641, restart started") << "1641" << true << false << false << true
                                               << CSetupManager::RestartRequired << "";
        QTest::newRow("3010 and a missing package") << "3010" << true << true << false << true
                                                    << CSetupManager::MissingFiles << "";
        QTest::newRow("1") << "1" << false << false << true << false << CSetupManager::MissingFiles << "";
        QTest::newRow("1603, fatal error") << "1603" << true << false << true << false << CSetupManager::MissingFiles
                                           << "";
        QTest::newRow("never ends, unattended") << "never" << true << false << true << false
                                                << CSetupManager::MissingFiles << " (stopped after 2000 ms)";
    }

    void installerEndJudged()
    {
        QFETCH(QString, exitCode);
        QFETCH(bool, unattended);
        QFETCH(bool, alsoMissing);
        QFETCH(bool, listed);
        QFETCH(bool, restart);
        QFETCH(CSetupManager::RunResult, result);
        QFETCH(QString, process);
        Trust({UsbInstaller});
        QVERIFY(WriteAll(Root() + "/exit-codes.txt", exitCode.toUtf8() + " usb dmx drivers.exe\n"));
        ChooseApps({}, false);
        g_installManuals = g_installProfiles = false;
        g_installDrivers = true;
        g_installMidi = alsoMissing;
        g_driverTimeoutSeconds = 2;
        const QString midiPackage = m_server.TreeDir() + "/Win/loopMIDISetup.zip";
        const QByteArray midi = ReadAll(midiPackage);
        if (alsoMissing)
            QVERIFY(QFile::remove(midiPackage));
        auto manager = NewManager();
        QStringList messages;
        const QString requested = Install(*manager, &messages, unattended).join(' ');
        if (alsoMissing)
            QVERIFY(WriteAll(midiPackage, midi));
        // The missing package is asked for twice (one repeat on failure).
        QCOMPARE(requested, QString(alsoMissing ? "Win/Drivers.zip Win/loopMIDISetup.zip Win/loopMIDISetup.zip"
                                                : "Win/Drivers.zip"));
        QCOMPARE(Processes(), QStringList{"\"TEMP/Installers/Drivers/usb dmx drivers.exe\"" + process});
        QStringList missing;
        if (listed)
            missing << "Drivers/usb dmx drivers.exe";
        if (alsoMissing)
            missing.prepend("loopMIDISetup.zip");
        QCOMPARE(manager->m_missing, missing);
        QCOMPARE(manager->m_restartRequired, restart);
        QCOMPARE(manager->m_result, result);
        if (!unattended)
            QCOMPARE(messages.last().endsWith("\n\nRestart Windows to finish."), restart);
    }

    // An installer this run did not unpack (one left in the install folder, signed or not) is
    // never started.
    void installerOfAnEarlierRunNotStarted()
    {
        Trust({UsbInstaller});
        // The file left behind has exactly the signed contents, so a bad signature cannot be the
        // reason for the refusal.
        QVERIFY(WriteAll(InstallDir() + "/Drivers/usb dmx drivers.exe", Shipped(UsbInstaller)));
        auto manager = NewManager();
        // This test calls single steps instead of a whole run, so it has to create the temporary
        // folder itself. That folder stays without an unpacked installer, which is the situation
        // under test.
        manager->CreateTempDir();
        QVERIFY(!manager->m_tempDir.isEmpty());
        manager->InstallDrivers();
        QCOMPARE(manager->m_missing, QStringList{"Drivers/usb dmx drivers.exe"});
        QCOMPARE(Processes(), QStringList());
        // A whole run would do this at its end. Here it has to be called, or cleanup() finds the
        // folder and fails.
        manager->RemoveTempDir();
    }

    // Another user plants a link in the install folder, to a folder of files that must survive
    // the next run: the cleanup of an installation without receipts removes the link itself;
    // a swap neither moves nor enters one, and its package is listed.
    void plantedLinksNeverFollowed_data()
    {
        QTest::addColumn<QString>("link");    // below C:/Solvane, to ROOT/elsewhere or a file there
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<QStringList>("missing");

        // The rows with nothing missing name places that the cleanup clears before unpacking. The
        // link is gone by then, and a real folder or file can take its place.
        QTest::newRow("System, cleaned before the run") << "System" << false << QStringList();
        QTest::newRow("inside the Qt folder") << "Qt/platforms" << false << QStringList();
        QTest::newRow("Vesper_Data") << "Vesper_Data" << false << QStringList();
        QTest::newRow("Manuals") << "Manuals" << false << QStringList();
        QTest::newRow("a loose file") << "old.ini" << true << QStringList();
        // Not cleaned: the package's swap leaves the link where it is and fails.
        QTest::newRow("Firmwares, not cleaned") << "Firmwares" << false << QStringList{"Firmwares.zip"};
    }

    void plantedLinksNeverFollowed()
    {
        QFETCH(QString, link);
        QFETCH(bool, toFile);
        QFETCH(QStringList, missing);
        const QString elsewhere = Root() + "/elsewhere";
        QVERIFY(WriteAll(elsewhere + "/keep.dll", "not ours") && WriteAll(elsewhere + "/sub/keep.ini", "not ours"));
        const QString planted = InstallDir() + "/" + link;
        // For Qt/platforms the folder around the link has to exist first, as a real folder;
        // QFile::link() does not create it.
        QVERIFY(QDir().mkpath(QFileInfo(planted).path()));
        QVERIFY(QFile::link(toFile ? elsewhere + "/sub/keep.ini" : elsewhere, planted));
        ChooseEverything();
        Trust({UsbInstaller, MidiInstaller});
        auto manager = NewManager();
        Install(*manager);
        QCOMPARE(manager->m_missing, missing);
        QCOMPARE(manager->m_result, missing.isEmpty() ? CSetupManager::Succeeded : CSetupManager::MissingFiles);
        QCOMPARE(Tree(elsewhere), (QStringList{"keep.dll", "sub/", "sub/keep.ini"}));
        QCOMPARE(ReadAll(elsewhere + "/keep.dll"), QByteArray("not ours"));
        QCOMPARE(ReadAll(elsewhere + "/sub/keep.ini"), QByteArray("not ours"));
        // The link may remain only in the row where a package failed because of it. In the other
        // rows a link still in place would mean the cleanup had passed it over.
        QCOMPARE(QFileInfo(planted).isSymLink(), !missing.isEmpty());
        // The run has to go on and install normally in spite of the link. In the System row this
        // also shows that a real folder replaced the link, since the listing of the other folder
        // has not changed.
        QVERIFY(QFile::exists(InstallDir() + "/System/engine.dat"));
    }

    // An install folder that is a link (or junction), lies below another user's link, or
    // belongs to another user is refused before anything is touched: exit 5 with the reason.
    void installFolderRefused_data()
    {
        QTest::addColumn<QString>("installDir");
        QTest::addColumn<QString>("linkAt");        // a link to ROOT/elsewhere, or none
        QTest::addColumn<QString>("foreignOwner");  // listed as another user's
        QTest::addColumn<QString>("problem");       // empty: accepted

        QTest::newRow("the folder is a link") << "C:/Solvane" << "C:/Solvane" << "" << "C:/Solvane is a link or junction";
        QTest::newRow("the folder is another user's")
            << "C:/Solvane" << "" << "C:/Solvane" << "C:/Solvane belongs to another user";
        QTest::newRow("a folder above is another user's link")
            << "C:/Apps/Solvane" << "C:/Apps" << "C:/Apps" << "C:/Apps is a link made by another user";
        QTest::newRow("a folder above is the administrators' link") << "C:/Apps/Solvane" << "C:/Apps" << "" << "";
        QTest::newRow("a folder above is another user's folder") << "C:/Apps/Solvane" << "" << "C:/Apps" << "";
        QTest::newRow("climbing name") << "C:/Apps/../Solvane" << "" << "" << "C:/Apps/../Solvane has \".\" or \"..\" in it";
        QTest::newRow("two letters for a drive") << "CC:/Solvane" << "" << "" << "CC:/Solvane is not a folder on a drive";
        QTest::newRow("a digit for a drive") << "1:/Solvane" << "" << "" << "1:/Solvane is not a folder on a drive";
        QTest::newRow("a folder name ending with a dot")
            << "C:/Apps./Solvane" << "" << ""
            << "C:/Apps./Solvane cannot be a folder on Windows: in \"Apps.\", the name ends with a dot or a space";
        QTest::newRow("a folder name ending with a space")
            << "C:/Solvane " << "" << ""
            << "C:/Solvane  cannot be a folder on Windows: in \"Solvane \", the name ends with a dot or a space";
        QTest::newRow("a stream name") << "C:/Solvane:x" << "" << ""
                                       << "C:/Solvane:x cannot be a folder on Windows: in \"Solvane:x\", the name has "
                                          "the character :";
        QTest::newRow("a device name") << "C:/Apps/nul/Solvane" << "" << ""
                                       << "C:/Apps/nul/Solvane cannot be a folder on Windows: in \"nul\", the name "
                                          "is a device name on Windows";
        // Its own 158 characters, a slash and the 100 of the deepest packaged path make 259.
        const QString deepest = "C:/" + QString(155, 'd');
        QTest::newRow("the deepest folder Windows takes") << deepest << "" << "" << "";
        QTest::newRow("one character deeper")
            << deepest + "e" << "" << ""
            << deepest + "e is too deep: its packaged paths may reach 260 characters, more than the 259 Windows "
                         "takes (158 characters at most for the folder)";
    }

    void installFolderRefused()
    {
        QFETCH(QString, installDir);
        QFETCH(QString, linkAt);
        QFETCH(QString, foreignOwner);
        QFETCH(QString, problem);
        const QString elsewhere = Root() + "/elsewhere";
        QVERIFY(WriteAll(elsewhere + "/Kestrel.exe", "not ours") && WriteAll(elsewhere + "/notes.txt", "not ours"));
        QVERIFY(QDir().mkpath(Root() + "/C"));
        if (!linkAt.isEmpty())
            QVERIFY(QFile::link(elsewhere, HostPathOf(linkAt)));
        if (linkAt != "C:/Solvane")
            QVERIFY(QDir().mkpath(InstallDir()) && QDir().mkpath(Root() + "/C/Apps"));
        if (!foreignOwner.isEmpty())
            QVERIFY(WriteAll(Root() + "/foreign-owners.txt", foreignOwner.toUtf8() + "\n"));
        ChooseOnly({"Kestrel"});
        auto manager = NewManager();
        manager->SetInstallDir(installDir);
        QStringList messages;
        const QStringList requested = Install(*manager, &messages);
        if (!problem.isEmpty()) {
            QCOMPARE(manager->m_result, CSetupManager::Failed);
            QCOMPARE(messages, QStringList{"Failed\n\nThe install folder cannot be used: " + problem});
            QCOMPARE(requested, QStringList());
            if (installDir.size() > 100)  // the deep folder: not even made
                QVERIFY(!QFileInfo::exists(HostPathOf(installDir)));
            QCOMPARE(Tree(elsewhere), (QStringList{"Kestrel.exe", "notes.txt"}));
            QCOMPARE(ReadAll(elsewhere + "/Kestrel.exe"), QByteArray("not ours"));
            QVERIFY(!QFile::exists(Root() + "/registry.reg"));
            QCOMPARE(Tree(Desktop()), QStringList());
        } else {
            QCOMPARE(manager->m_result, CSetupManager::Succeeded);
            QVERIFY(QFile::exists(HostPathOf(installDir) + "/Kestrel.exe"));
        }
    }

    // Another user swaps the install folder for a link once the run has begun: nothing is
    // unpacked or copied through it.
    void installFolderSwappedForALinkDuringTheRun()
    {
        const QString elsewhere = Root() + "/elsewhere";
        QVERIFY(WriteAll(elsewhere + "/keep.dll", "not ours"));
        QVERIFY(QDir().mkpath(InstallDir()));
        ChooseOnly({"Kestrel"});
        auto manager = NewManager();
        bool swapped = false;
        // The first message serves as the moment when the run is under way. If the rename or the
        // link fails, the flag stays false and the next message tries again; once both have
        // worked, later messages leave the folders alone.
        connect(manager.get(), &CSetupManager::message, [&] {
            if (!swapped)
                swapped = QDir().rename(InstallDir(), Root() + "/C/moved") && QFile::link(elsewhere, InstallDir());
        });
        Install(*manager);
        // Without this check a swap that never succeeded would make the test meaningless.
        QVERIFY(swapped);
        QCOMPARE(Tree(elsewhere), QStringList{"keep.dll"});
        QCOMPARE(manager->m_result, CSetupManager::Failed);
        // Each item of the queue is listed in download order and without its folder, followed by
        // Versions.ini, which the run writes itself. The result is Failed and not MissingFiles,
        // since nothing at all could be installed.
        QCOMPARE(manager->m_missing, (QStringList{"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg",
                                                  "Qt.zip", "Misc.zip", "Kestrel.zip", "Setup.zip", "Versions.ini"}));
    }

    // Uninstalling from a folder that became a link removes the registry entries and shortcuts
    // but nothing through the link, and says so: exit 5.
    void uninstallFromLinkedFolder()
    {
        const QString elsewhere = Root() + "/elsewhere";
        QVERIFY(WriteAll(elsewhere + "/Kestrel.exe", "not ours"));
        QVERIFY(QDir().mkpath(Root() + "/C"));
        QVERIFY(QFile::link(elsewhere, InstallDir()));
        QVERIFY(WriteAll(Desktop() + "/Kestrel.lnk", "shortcut"));
        ChooseApps({"Kestrel"}, false);
        auto manager = NewManager();
        QSignalSpy done(manager.get(), &CSetupManager::done);
        QStringList messages;
        connect(manager.get(), &CSetupManager::message, [&messages](const QString &text) { messages << text; });
        manager->Uninstall(false);
        QCOMPARE(done.size(), 1);
        QCOMPARE(manager->m_result, CSetupManager::Failed);
        QCOMPARE(manager->m_missing, QStringList{"cleanup (C:/Solvane is a link or junction)"});
        QCOMPARE(ReadAll(elsewhere + "/Kestrel.exe"), QByteArray("not ours"));
        QCOMPARE(Tree(Desktop()), QStringList());
    }

    // Entry names Windows would take for a device, a data stream or another name fail the
    // package; it is listed and the run ends with missing files (exit 4).
    void windowsNamesInPackagesRefused_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("device name with an extension") << "CON.txt";
        QTest::newRow("device name as a folder") << "aux/readme.txt";
        QTest::newRow("alternate data stream") << "Kestrel.exe:Zone.Identifier";
        QTest::newRow("trailing dot in a folder") << "data./x.dat";
        QTest::newRow("question mark") << "what?.dll";
    }

    void windowsNamesInPackagesRefused()
    {
        QFETCH(QString, entry);
        const QString package = m_server.TreeDir() + "/Win/Kestrel.zip";
        const QByteArray served = ReadAll(package);
        // The valid program comes first in the archive and the bad name second. The package must
        // fail as a whole nevertheless, and no shortcut may be made for the program.
        QVERIFY(WriteZipFixture(package, {{"Kestrel.exe", "program"}, {entry, "payload"}}));
        ChooseOnly({"Kestrel"});
        auto manager = NewManager();
        Install(*manager);
        // Put back before the comparisons, so that a failure here does not leave the bad package
        // for later tests.
        QVERIFY(WriteAll(package, served));
        QCOMPARE(manager->m_missing, QStringList{"Kestrel.zip"});
        QCOMPARE(manager->m_result, CSetupManager::MissingFiles);
        QVERIFY(!QFile::exists(Desktop() + "/Kestrel.lnk"));
    }

    // A package in the working folder stands in for its download only when the Windows layer
    // finds the folder and the file closed to other users.
    void localFileJudgedByTheLayer_data()
    {
        QTest::addColumn<QString>("listFile");
        QTest::addColumn<QString>("listed");  // "folder" or "file"
        QTest::addColumn<bool>("used");

        QTest::newRow("closed to others: used") << "" << "" << true;
        QTest::newRow("folder open to others") << "open-to-others.txt" << "folder" << false;
        QTest::newRow("file open to others") << "open-to-others.txt" << "file" << false;
        QTest::newRow("folder of another user") << "foreign-owners.txt" << "folder" << false;
        QTest::newRow("file of another user") << "foreign-owners.txt" << "file" << false;
    }

    void localFileJudgedByTheLayer()
    {
        QFETCH(QString, listFile);
        QFETCH(QString, listed);
        QFETCH(bool, used);
        const QString folder = QDir::currentPath();
        // Lies in the working folder that init() has set, under the package name without Win/. Its
        // contents differ from the served program, so the installed file tells which of the two
        // was used.
        QVERIFY(WriteZipFixture(folder + "/Kestrel.zip", {{"Kestrel.exe", "local build"}}));
        // Here the list names a host path, because the working folder lies outside the root that
        // plays the Windows drive.
        if (!listFile.isEmpty())
            QVERIFY(WriteAll(Root() + "/" + listFile, (listed == "folder" ? folder : folder + "/Kestrel.zip").toUtf8()));
        ChooseOnly({"Kestrel"});
        auto manager = NewManager();
        const QStringList requested = Install(*manager);
        // Checked from both sides: a local package that is used must not be downloaded as well,
        // and one that is refused must be. The result is Succeeded either way, since a refusal
        // falls back to the download.
        QCOMPARE(requested.contains("Win/Kestrel.zip"), !used);
        QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe") == "local build", used);
        QCOMPARE(manager->m_result, CSetupManager::Succeeded);
    }

    void regSetLogLines_data()
    {
        QTest::addColumn<QString>("stored");  // the value's line in the registry file, if any
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("after");   // the value's line afterwards

        const QString key = "SOFTWARE\\Test";
        const QString tooLong = "\"Dir\"=\"" + QString(1400, 'x') + "\"";
        // The registry file doubles backslashes and puts one before each quote, while the log
        // shows the plain text. C:\A is therefore logged with one backslash and stored with two.
        QTest::newRow("new value") << "" << "C:\\A" << "RegSet( " + key + " ): set to \"C:\\A\"" << "\"Dir\"=\"C:\\\\A\"";
        QTest::newRow("same value") << "\"Dir\"=\"C:\\\\A\"" << "C:\\A"
                                    << "RegSet( \"" + key + "\" \"C:\\A\" ): already correct" << "\"Dir\"=\"C:\\\\A\"";
        QTest::newRow("changed value") << "\"Dir\"=\"C:\\\\A\"" << "D:\\\"B\""
                                       << "RegSet( " + key + " ): changed \"C:\\A\" to \"D:\\\"B\"\""
                                       << "\"Dir\"=\"D:\\\\\\\"B\\\"\"";
        // A value it cannot read is replaced, never left in charge.
        QTest::newRow("value of another type") << "\"Dir\"=dword:00000004" << "C:\\A"
                                               << "RegSet( " + key + " ): replaced a value it cannot read (type 4) "
                                                  "with \"C:\\A\""
                                               << "\"Dir\"=\"C:\\\\A\"";
        // The stored text has 1400 characters, more than the buffer used for reading. The log then
        // gives the system's error text where the row above gives the value's type.
        QTest::newRow("value longer than the buffer")
            << tooLong << "C:\\A"
            << "RegSet( " + key + " ): replaced a value it cannot read (More data is available.) with \"C:\\A\""
            << "\"Dir\"=\"C:\\\\A\"";
    }

    void regSetLogLines()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(QString, after);
        const QString key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n";
        // Builds a minimal registry file of header, blank line, key and value. For a new value
        // there is no file at all, so that row also covers creating the file and the key.
        if (!stored.isEmpty())
            QVERIFY(WriteAll(Root() + "/registry.reg",
                             ("Windows Registry Editor Version 5.00\n\n" + key + stored + "\n").toUtf8()));
        auto manager = NewManager();
        // Has to be announced before the call. QtTest fails the test if the expected line does not
        // appear, so this is the check of the log text and not just a way to silence it.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
        manager->RegSet(CWinSystem::LocalMachine, "SOFTWARE\\Test", "Dir", text);
        // The value must follow its key directly and end the file, which rules out an old line
        // left beside the new one.
        QVERIFY2(Registry().endsWith(key + after + "\n"), qPrintable(Registry()));
    }

    void missingKeysAndTrees()
    {
        auto manager = NewManager();
        QString out = "untouched";
        // A missing key is no error: the call reports success and leaves the caller's text alone.
        // LoadInstallLog() below accordingly ends with an empty previous folder.
        QVERIFY(manager->RegGet(CWinSystem::LocalMachine, "SOFTWARE\\Classes\\Solvane", QString(), out));
        QCOMPARE(out, QString("untouched"));
        manager->LoadInstallLog();
        QCOMPARE(manager->m_previousDir, QString());
        QTest::ignoreMessage(QtDebugMsg,
                             "RegDeleteTree( SOFTWARE\\Classes\\VxInstallLog ): The system cannot find the file specified.");
        manager->RegDelete(CWinSystem::LocalMachine, "SOFTWARE\\Classes\\VxInstallLog");
    }

    void shortcut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("iconIndex");
        QTest::addColumn<QByteArray>("link");  // empty: no shortcut is saved

        QTest::newRow("brand icon, apostrophe in the name")
            << "Kestrel's Live" << 11
            << QByteArray("TargetPath=C:/Solvane/Kestrel.exe\n"
                          "IconLocation=C:/Solvane/Kestrel.exe, 11\n");
        // Names Windows refuses: no shortcut.
        QTest::newRow("double quote in the name") << "Say \"Hi\"" << 0 << QByteArray();
        QTest::newRow("device name") << "NUL" << 0 << QByteArray();
        QTest::newRow("trailing dot") << "Kestrel." << 0 << QByteArray();
        // An index of -1 means no icon; the location is then left empty, without a path or a
        // number.
        QTest::newRow("no icon") << "Kestrel" << -1
                                 << QByteArray("TargetPath=C:/Solvane/Kestrel.exe\nIconLocation=\n");
        QTest::newRow("name that leaves the desktop") << "../Kestrel" << 0 << QByteArray();
        // The second line of this name would be a script command if the name were ever pasted into
        // a script. It has to be refused as a file name instead.
        QTest::newRow("line break in the name") << "Kestrel\nWScript.Quit" << 0 << QByteArray();
    }

    // Saved by the system itself: no process is started for it.
    void shortcut()
    {
        QFETCH(QString, name);
        QFETCH(int, iconIndex);
        QFETCH(QByteArray, link);
        auto manager = NewManager();
        if (link.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("the name is no file name"));
        manager->CreateShortcut("C:/Solvane/Kestrel.exe", manager->DesktopFolder(), name, iconIndex);
        QCOMPARE(Tree(Desktop()), link.isEmpty() ? QStringList() : QStringList{name + ".lnk"});
        if (!link.isEmpty())
            QCOMPARE(ReadAll(Desktop() + "/" + name + ".lnk"), link);
        // Guards against making shortcuts through a script host or another helper program, which
        // would show up in the process log.
        QCOMPARE(Processes(), QStringList());
    }

    // Ties brand rows to icon numbers: index is used for Kestrel's shortcut, nimbusIcon for
    // Nimbus's. Of these rows only row 15 gives Nimbus an icon other than 0.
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
        // Replaces the brand chosen in init(), before the manager is made and the applications are
        // chosen, so that both work with the new brand.
        SetBrand(row);
        auto manager = NewManager();
        QCOMPARE(CWinSetupManager::BrandIconIndex(), index);
        ChooseApps({"Kestrel", "Nimbus"}, false);
        // No installation runs here, so the test fills in what one would have left: the packages
        // unpacked and a temporary folder. That folder is the one cleanup() checks, so making
        // shortcuts must leave no file in it.
        manager->m_installed = QStringList{"Kestrel.zip", "Nimbus.zip"};
        manager->m_tempDir = m_work->path() + "/tmp";
        manager->CreateDesktopShortcuts();
        // The folder on drive C carries the brand's name, so the expected text is built from
        // g_brandName and the row's icon number.
        QCOMPARE(ReadAll(Desktop() + "/Kestrel.lnk"),
                 "TargetPath=C:/" + g_brandName.toUtf8() + "/Kestrel.exe\nIconLocation=C:/" + g_brandName.toUtf8()
                     + "/Kestrel.exe, " + QByteArray::number(index) + "\n");
        QVERIFY(ReadAll(Desktop() + "/Nimbus.lnk").endsWith("Nimbus 2.exe, " + QByteArray::number(nimbusIcon) + "\n"));
    }

    // While another run holds the install lock, a run is refused before it fetches, cleans or
    // registers anything; once the lock is free the same run goes through. What another user
    // can make in C:/ (a file or folder where the lock once lay, held open) blocks nothing.
    void installLock_data()
    {
        QTest::addColumn<QString>("held");  // below the stand-in root
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the lock, held by another run") << "C/ProgramData/vxsetup/solvane.lock" << false << true;
        QTest::newRow("a file held where the lock once lay") << "C/.vxsetup-Solvane.lock" << false << false;
        QTest::newRow("a folder where the lock once lay") << "C/.vxsetup-Solvane.lock" << true << false;
    }

    void installLock()
    {
        QFETCH(QString, held);
        QFETCH(bool, asFolder);
        QFETCH(bool, refused);
        ChooseApps({"Kestrel"}, false);
        g_installDrivers = g_installMidi = false;
        QVERIFY(QDir().mkpath(InstallDir()) && WriteAll(InstallDir() + "/Kestrel.exe", "old"));
        const QString lockFile = Root() + "/" + held;
        QVERIFY(asFolder ? QDir().mkpath(lockFile) : WriteAll(lockFile, ""));
        CInstallLock otherRun;
        if (!asFolder)
            QCOMPARE(otherRun.Acquire(lockFile), CInstallLock::Acquired);
        auto first = NewManager();
        QStringList messages;
        const QStringList requested = Install(*first, &messages);
        if (refused) {
            QCOMPARE(requested, QStringList());
            QCOMPARE(first->m_result, CSetupManager::AnotherRun);
            QCOMPARE(messages, QStringList {"Failed\n\nanother installation of Solvane into C:/Solvane is running"});
            QCOMPARE(Tree(InstallDir()), QStringList {"Kestrel.exe"});
            QCOMPARE(ReadAll(InstallDir() + "/Kestrel.exe"), QByteArray("old"));
            QCOMPARE(Registry(), QString());
            otherRun.Release();
            auto next = NewManager();
            QVERIFY(!Install(*next).isEmpty());
            QCOMPARE(next->m_result, CSetupManager::Succeeded);
        } else {
            QVERIFY(!requested.isEmpty());
            QCOMPARE(first->m_result, CSetupManager::Succeeded);
        }
    }

    // What the installer makes or takes gets an access list of its own: the install folder and
    // %ProgramData%/vxsetup (the system and the administrators change them, users read), the
    // lock (the administrators' alone) and the run's temporary folder (this user's alone). A
    // folder that is closed already keeps its list; one that others may change gets it again;
    // one of another user is refused.
    void accessLists_data()
    {
        QTest::addColumn<QString>("installFolder");  // "new", "closed", "open" (to others) or "foreign"
        QTest::addColumn<QString>("programData");    // the same for C:/ProgramData/vxsetup
        QTest::addColumn<QStringList>("applied");    // access-lists.txt, the temporary folder as TEMP
        QTest::addColumn<QStringList>("logged");     // the run log's lines about them
        QTest::addColumn<QString>("refusal");        // empty: the run goes through

        const QString shared = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU) ";
        const QString lock = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA) C:/ProgramData/vxsetup/solvane.lock";
        const QString temp = "O:S-1-5-21-1004336348-1177238915-682003330-1001"
                             "D:P(A;OICI;FA;;;S-1-5-21-1004336348-1177238915-682003330-1001) TEMP";
        const QString staging = shared + "STAGING";  // the update's staging folder beside C:/Solvane
        QTest::newRow("both new")
            << "new" << "new"
            << QStringList{temp, shared + "C:/ProgramData/vxsetup", lock, shared + "C:/Solvane", staging}
            << QStringList{"Made C:/ProgramData/vxsetup, closed to other users", "Made C:/Solvane, closed to other users"}
            << "";
        QTest::newRow("both closed already")
            << "closed" << "closed" << QStringList{temp, lock, staging} << QStringList() << "";
        QTest::newRow("both open to others")
            << "open" << "open"
            << QStringList{temp, shared + "C:/ProgramData/vxsetup", lock, shared + "C:/Solvane", staging}
            << QStringList{"C:/ProgramData/vxsetup: other users could change it; its access list was set again",
                           "C:/Solvane: other users could change it; its access list was set again"}
            << "";
        QTest::newRow("install folder of another user")
            << "foreign" << "closed" << QStringList{temp} << QStringList()
            << "The install folder cannot be used: C:/Solvane belongs to another user";
        QTest::newRow("ProgramData/vxsetup of another user")
            << "new" << "foreign"
            << QStringList{temp, shared + "C:/ProgramData/vxsetup", lock, shared + "C:/Solvane", staging}
            << QStringList{"C:/ProgramData/vxsetup belonged to another user; its access list was set again",
                           "Made C:/Solvane, closed to other users"}
            << "";
    }

    void accessLists()
    {
        QFETCH(QString, installFolder);
        QFETCH(QString, programData);
        QFETCH(QStringList, applied);
        QFETCH(QStringList, logged);
        QFETCH(QString, refusal);
        ChooseOnly({"Kestrel"});
        QByteArray foreign, open;
        for (const auto &folder : {qMakePair(installFolder, QString("C:/Solvane")),
                                   qMakePair(programData, QString("C:/ProgramData/vxsetup"))}) {
            if (folder.first != "new")
                QVERIFY(QDir().mkpath(HostPathOf(folder.second)));
            if (folder.first == "foreign")
                foreign += folder.second.toUtf8() + "\n";
            if (folder.first == "open")
                open += folder.second.toUtf8() + "\n";
        }
        QVERIFY(WriteAll(Root() + "/foreign-owners.txt", foreign) && WriteAll(Root() + "/open-to-others.txt", open));
        const QString log = m_work->path() + "/run.log";
        QVERIFY(g_runLog.Open(log, false).isEmpty());
        auto manager = NewManager();
        manager->CreateTempDir();  // as the start-up makes it
        QStringList messages;
        const QStringList requested = Install(*manager, &messages);
        manager->RemoveTempDir();  // as the program does when it ends
        g_runLog.Close();
        QCOMPARE(Lines(ReadAll(Root() + "/access-lists.txt"))
                     .replaceInStrings(QRegularExpression(" \\S*/VxSetupTemp-\\w+$"), " TEMP")
                     .replaceInStrings(QRegularExpression(" C:/\\.VxSetupStage-\\w+-\\w+$"), " STAGING"),
                 applied);
        QStringList lines;
        for (const QString &line : Lines(ReadAll(log)))
            if (line.contains("closed to other users") || line.contains("its access list was set again"))
                lines << line.mid(line.indexOf("  ") + 2);
        QCOMPARE(lines, logged);
        if (refusal.isEmpty()) {
            QCOMPARE(manager->m_result, CSetupManager::Succeeded);
            QVERIFY(QFileInfo(InstallDir() + "/Kestrel.exe").isFile());
        } else {
            QCOMPARE(manager->m_result, CSetupManager::Failed);
            QCOMPARE(requested, QStringList());
            QCOMPARE(messages.last(), "Failed\n\n" + refusal);
        }
    }

    // %ProgramData%/vxsetup that another user made first (or that others could add to) is taken
    // over instead of refused, which would let any user block every installation; what inside
    // is not the installer's own (another user's, open to others, a link) moves as it is into
    // a set-aside folder of the administrators and is never read; the installer's own stays.
    void stateFolderTakenOver_data()
    {
        QTest::addColumn<QString>("folder");          // "foreign" or "open" (to others)
        QTest::addColumn<QStringList>("foreign");     // below C:/ProgramData/vxsetup
        QTest::addColumn<QStringList>("open");        // the same
        QTest::addColumn<QStringList>("setAside");    // the set-aside folder's tree afterwards
        QTest::addColumn<QStringList>("logged");      // the run log's "Set aside" lines

        const QString state = "C:/ProgramData/vxsetup/";
        QTest::newRow("another user's lock file") << "foreign" << QStringList{"solvane.lock"} << QStringList()
                                                  << QStringList{"solvane.lock"}
                                                  << QStringList{"Set aside " + state + "solvane.lock (another user's)"};
        QTest::newRow("a planted receipt folder")
            << "open" << QStringList{"solvane"} << QStringList() << QStringList{"solvane/", "solvane/Kestrel.receipt"}
            << QStringList{"Set aside " + state + "solvane (another user's)"};
        QTest::newRow("planted files among the installer's own")
            << "foreign" << QStringList{"solvane/planted.receipt"} << QStringList{"solvane/open.receipt"}
            << QStringList{"solvane/", "solvane/open.receipt", "solvane/planted.receipt"}
            << QStringList{"Set aside " + state + "solvane/open.receipt (open to other users)",
                           "Set aside " + state + "solvane/planted.receipt (another user's)"};
        QTest::newRow("a link") << "foreign" << QStringList() << QStringList() << QStringList{"solvane.log"}
                                << QStringList{"Set aside " + state + "solvane.log (a link)"};
    }

    void stateFolderTakenOver()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, foreign);
        QFETCH(QStringList, open);
        QFETCH(QStringList, setAside);
        QFETCH(QStringList, logged);
        ChooseOnly({"Kestrel"});
        const QString state = Root() + "/C/ProgramData/vxsetup";
        QVERIFY(QDir().mkpath(state) && WriteAll(state + "/kept/ours.txt", "ours"));
        QByteArray foreignList = folder == "foreign" ? "C:/ProgramData/vxsetup\n" : "";
        QByteArray openList = folder == "open" ? "C:/ProgramData/vxsetup\n" : "";
        for (const QString &path : foreign + open) {
            QVERIFY(path.contains('.') ? WriteAll(state + "/" + path, "planted")
                                       : WriteAll(state + "/" + path + "/Kestrel.receipt", "planted"));
            (foreign.contains(path) ? foreignList : openList) += "C:/ProgramData/vxsetup/" + path.toUtf8() + "\n";
        }
        const QString outside = m_work->path() + "/outside.txt";
        QVERIFY(WriteAll(outside, "not the installer's"));
        if (setAside == QStringList{"solvane.log"})
            QVERIFY(QFile::link(outside, state + "/solvane.log"));
        QVERIFY(WriteAll(Root() + "/foreign-owners.txt", foreignList) && WriteAll(Root() + "/open-to-others.txt", openList));
        const QString log = m_work->path() + "/run.log";
        QVERIFY(g_runLog.Open(log, false).isEmpty());
        auto manager = NewManager();
        Install(*manager);
        g_runLog.Close();
        QCOMPARE(manager->m_result, CSetupManager::Succeeded);
        QVERIFY(QFileInfo(InstallDir() + "/Kestrel.exe").isFile());
        const QStringList asideFolders = QDir(state).entryList({"set-aside-*"}, QDir::Dirs);
        QCOMPARE(asideFolders.size(), 1);
        const QString aside = "C:/ProgramData/vxsetup/" + asideFolders.first();
        QCOMPARE(Tree(state + "/" + asideFolders.first()), setAside);
        QVERIFY(Lines(ReadAll(Root() + "/access-lists.txt")).contains("O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA) " + aside));
        QStringList lines;
        for (const QString &line : Lines(ReadAll(log)))
            if (line.contains("Set aside "))
                lines << line.mid(line.indexOf("  ") + 2);
        QCOMPARE(lines, logged.replaceInStrings(QRegularExpression("$"), " in " + aside));
        QCOMPARE(ReadAll(state + "/kept/ours.txt"), QByteArray("ours"));
        QCOMPARE(ReadAll(outside), QByteArray("not the installer's"));
        for (QString path : foreign + open) {  // what the run made in its place is not the planted one
            path += path.contains('.') ? "" : "/Kestrel.receipt";
            QCOMPARE(ReadAll(state + "/" + asideFolders.first() + "/" + path), QByteArray("planted"));
            QVERIFY(ReadAll(state + "/" + path) != "planted");
        }
    }
};

QTEST_MAIN(TestWinSetupManager)
#include "tst_winsetupmanager.moc"
