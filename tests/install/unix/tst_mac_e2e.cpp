// The real program with VXSETUP_PLATFORM=macos against nginx serving the sample tree, with a
// temporary HOME: unattended, through its window under Xvfb, and an uninstallation. It needs
// no root: the macOS installation works in the user's own folders only. osascript is the
// tests' stand-in (tests/install/unix/osascript), first on PATH; like the real one it prints
// its result. The test functions run in order and build on each other.
// With VX_MAC_E2E_ROOT set, everything (HOME, TMPDIR) lies in that folder instead of a
// temporary one: tst_mac_casefold runs this test on a case-insensitive volume, as a Mac has.
#include "common/PlistReader.h"
#include "common/SampleServer.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
// A brand name with shell and XML specials for Kestrel, of those a brand file may carry (names
// that Windows refuses, control characters among them, are refused everywhere); Quill's bundle
// QUILL.app is renamed, Orbis keeps its bundle's own name.
const QString KestrelName = "Kestrel 'Live' & Co $HOME `id`; (100%)";
const QString Kestrel = KestrelName + ".app";
}  // namespace

class TestMacEndToEnd : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QTemporaryDir m_temporaryRoot;
    QString m_rootPath;

    QString Root() const { return m_rootPath; }
    QString Home() const { return Root() + "/home"; }
    QString InstallDir() const { return Home() + "/Documents/Solvane"; }
    QString Desktop() const { return Home() + "/Desktop"; }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith("XDG_") || name == "DISPLAY" || name == "QT_QPA_PLATFORM")
                env.remove(name);
        env.insert("HOME", Home());
        env.insert("TMPDIR", Root() + "/tmp");
        env.insert("XDG_RUNTIME_DIR", Root() + "/xdg");
        env.insert("PATH", Root() + "/bin:" + env.value("PATH"));
        env.insert("VXSETUP_PLATFORM", "macos");
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        env.insert("VX_OSASCRIPT_LOG", Root() + "/osascript.log");
        return env;
    }

    struct Run
    {
        int exitCode;
        QString out;
        QString err;
    };

    Run Start(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Root());
        process.start(program, args);
        process.closeWriteChannel();
        process.waitForFinished(240000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    Run Installer(const QStringList &args, const QProcessEnvironment &env)
    {
        return Start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", args, env);
    }

    Run Installer(const QStringList &args) { return Installer(args, Environment()); }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The brand's names for its applications, some of them hostile.
    static QString Sh(const QString &command)
    {
        QProcess sh;
        sh.start("sh", {"-c", command});
        sh.waitForFinished(60000);
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

    void UseBrandNames()
    {
        QFile ini(m_server.TreeDir() + "/OEM/solvane/solvane.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString lines = "Logo=logo.png\nKestrel=" + KestrelName + "\nOrbis=Orbis\nOrbis2=Orbis2\nQuill=Quill\n"
                              "Nimbus=Nimbus\nVesper=Vesper\nD:Kestrel\nD:Orbis\n";
        QVERIFY(ini.write(lines.toUtf8()) > 0);
        ini.close();
        QVERIFY(m_server.Sign());
    }

    void VerifyBrandedBundle(const QString &bundle, const QString &name, const QString &exe, const QString &icon)
    {
        const QString contents = InstallDir() + "/" + bundle + "/Contents/";
        QProcess xmllint;
        xmllint.setProcessChannelMode(QProcess::MergedChannels);
        xmllint.start("xmllint", {"--noout", contents + "Info.plist"});
        QVERIFY(xmllint.waitForFinished(-1));
        QVERIFY2(xmllint.exitCode() == 0, xmllint.readAll().constData());
        QMap<QString, QString> plist;
        QString error;
        QVERIFY2(ReadPlist(contents + "Info.plist", &plist, &error), qPrintable(error));
        QCOMPARE(plist.value("CFBundleName"), name);
        QCOMPARE(plist.value("CFBundleExecutable"), exe);
        QCOMPARE(plist.value("CFBundleIconFile"), icon);
        QVERIFY(Read(contents + "MacOS/solvane.cfg").startsWith("536f6c76616e65"));  // "Solvane" in hex
        QVERIFY(Read(contents + "Resources/" + icon).startsWith("icns"));
        QVERIFY(QFileInfo(contents + "MacOS/" + exe).isExecutable());
        const QString alias = Desktop() + "/" + QFileInfo(bundle).completeBaseName();
        QCOMPARE(QFileInfo(alias).symLinkTarget(), InstallDir() + "/" + bundle);
    }

    // No file or folder of the installation may be changed by anyone but the user.
    void VerifyOnlyTheUserMayChange()
    {
        QDirIterator it(InstallDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        int seen = 0;
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            ++seen;
            QVERIFY2(!(info.permissions() & (QFile::WriteGroup | QFile::WriteOther)), qPrintable(info.filePath()));
            QCOMPARE(info.ownerId(), uint(getuid()));
        }
        QVERIFY(seen > 20);
    }

    QStringList Leftovers() const
    {
        return QDir(Root() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
               + QDir(Home() + "/Documents").entryList({".VxSetupStage*"}, QDir::AllEntries | QDir::Hidden)
               + QDir(InstallDir()).entryList({".vxrename*"}, QDir::AllEntries | QDir::Hidden);
    }

    // The bundles as the folder lists them: each under its exact name.
    QStringList Bundles() const { return QDir(InstallDir()).entryList({"*.app"}, QDir::Dirs, QDir::Name); }

private slots:
    void initTestCase()
    {
        m_rootPath = qEnvironmentVariable("VX_MAC_E2E_ROOT", m_temporaryRoot.path());
        QVERIFY(QFileInfo(m_rootPath).isDir());
        for (const QString dir : {"/home", "/tmp", "/bin", "/xdg"})
            QVERIFY(QDir().mkpath(Root() + dir));
        QVERIFY(QFile::setPermissions(Root() + "/xdg", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/unix/osascript",
                            Root() + "/bin/osascript"));
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        UseBrandNames();
    }

    void unattendedInstallation()
    {
        const Run run = Installer({"Kestrel", "Quill", "Vesper"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.out, "Installation...\nSuccessfull ( " + InstallDir() + " ).\n");
        // what osascript printed is only logged
        QVERIFY2(run.err.contains("alias file Quill of folder Desktop of folder home of folder Users of startup disk\n"),
                 qPrintable(run.err));
        VerifyBrandedBundle(Kestrel, KestrelName, "Kestrel", "Kestrel.icns");
        VerifyBrandedBundle("Quill.app", "Quill", "QUILL", "Quill.icns");
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill.app", "Vesper.app", "setup_win_solvane.app"}));
        // Vesper keeps the Info.plist and icon of its package and gets the brand file
        QVERIFY(Read(InstallDir() + "/Vesper.app/Contents/Info.plist").contains("<string>Vesper</string>"));
        QCOMPARE(Read(InstallDir() + "/Vesper.app/Contents/Resources/Vesper.icns"), QByteArray("own icon\n"));
        QVERIFY(QFile::exists(InstallDir() + "/Vesper.app/Contents/MacOS/solvane.cfg"));
        QVERIFY(!QFile::exists(Desktop() + "/Vesper"));
        QVERIFY(QFileInfo(InstallDir() + "/CorvinTool.app/Contents/MacOS/CorvinTool").isExecutable());
        QVERIFY(QFileInfo(InstallDir() + "/setup_win_solvane.app/Contents/MacOS/Setup").isExecutable());
        QVERIFY(QFileInfo(InstallDir() + "/Tools/convert-mac").isExecutable());
        QVERIFY(QFile::exists(InstallDir() + "/libvxlight.dylib"));
        QVERIFY(QFile::exists(InstallDir() + "/Fixtures.aeb"));
        QVERIFY(QFile::exists(InstallDir() + "/Manuals/Kestrel.txt"));
        QVERIFY(QFile::exists(InstallDir() + "/Firmwares.ini"));
        QCOMPARE(Read(InstallDir() + "/Versions.ini"), QByteArray("Kestrel=3.2\nOrbis=\nOrbis2=\nQuill=1.7\nNimbus=\nVesper=5.3"));
        // The install folder, and the serial of the signed manifest taken from the server.
        const QString installLog = QString::fromUtf8(Read(Home() + "/Documents/Solvane.log"));
        QVERIFY2(QRegularExpression("^Path=" + QRegularExpression::escape(InstallDir()) + "\nManifest=\\d+ "
                                    + QRegularExpression::escape(m_server.SetupUrl()) + "$")
                     .match(installLog)
                     .hasMatch(),
                 qPrintable(installLog));
        const QByteArray asked = Read(Root() + "/osascript.log");
        QCOMPARE(asked.count("tell application \"Finder\"\nmake new alias to file (posix file "), 2);
        QCOMPARE(QDir(Desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 2);
        QCOMPARE(QDir(InstallDir()).entryList({"*.zip"}), QStringList());
        VerifyOnlyTheUserMayChange();
        QCOMPARE(Leftovers(), QStringList());
    }

    // A package that is not on the server is listed (exit code 4); its bundle gets no alias.
    void missingPackageIsListed()
    {
        QVERIFY(QFile::remove(m_server.TreeDir() + "/Mac/Orbis.zip"));
        const Run run = Installer({"Orbis", "Quill"});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nOrbis.zip\n"), qPrintable(run.out));
        QVERIFY(!QFile::exists(InstallDir() + "/Orbis.app"));
        QVERIFY(!QFileInfo(Desktop() + "/Orbis").isSymLink());
        VerifyBrandedBundle("Quill.app", "Quill", "QUILL", "Quill.icns");
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
    }

    // A merge into place that fails (here mv, for Quill's package only, which changed on the
    // server) lists its package with the reason, keeps the installed Quill and leaves nothing
    // behind; the run goes on with the next package.
    void failedMergeIsListed()
    {
        QCOMPARE(Sh("cd '" + m_server.TreeDir() + "/Mac' && printf 'new\\n' > Changelog.txt && zip -q QUILL.zip Changelog.txt "
                    "&& rm Changelog.txt && chmod a+r QUILL.zip && echo changed"),
                 QString("changed\n"));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const QString mv = Root() + "/bin/mv";
        QFile stub(mv);
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\ncase \"$*\" in *unpacked-QUILL.zip*) echo 'mv: refused' >&2; exit 1;; esac\n"
                   "exec /bin/mv \"$@\"\n");
        stub.close();
        QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Run run = Installer({"Quill", "Kestrel"});
        QVERIFY(stub.remove());
        QVERIFY2(run.exitCode == 4, qPrintable(run.out + run.err));
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nQUILL.zip\n\nQUILL: the installed version 1.7 was kept "
                                  "(QUILL.zip: could not be moved into " + InstallDir() + ")\n"),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains("QUILL.zip: could not be moved into " + InstallDir() + "\n"), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(InstallDir() + "/Quill.app/Changelog.txt"));
        VerifyBrandedBundle("Quill.app", "Quill", "QUILL", "Quill.icns");
        QCOMPARE(Leftovers(), QStringList());
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
    }

    // A Finder that refuses: the alias is listed, the bundles are in place all the same.
    void refusedAliasIsListed()
    {
        QProcessEnvironment env = Environment();
        env.insert("VX_OSASCRIPT_FAIL", "1");
        const Run run = Installer({"Quill"}, env);
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\ndesktop alias Quill\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("execution error: Finder got an error: AppleEvent timed out. (-1712)"),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo(Desktop() + "/Quill").isSymLink());
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill.app", "Vesper.app", "setup_win_solvane.app"}));
        QCOMPARE(Leftovers(), QStringList());
    }

    // The brand's default (Kestrel and Orbis) through the window, as a person would.
    void throughTheWindow()
    {
        QProcessEnvironment env = Environment();
        env.insert("XDG_RUNTIME_DIR", Root() + "/xdg");
        QFile::remove(InstallDir() + "/Versions.ini");
        const QString shot = Root() + "/closing-page.png";
        const Run run = Start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24",
                                           qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/app/interactive_run.sh",
                                           qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", shot,
                                           "Successfull ("},
                              env);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(Read(InstallDir() + "/Versions.ini").startsWith("Kestrel=3.2\nOrbis=1.0\n"));
        VerifyBrandedBundle(Kestrel, KestrelName, "Kestrel", "Kestrel.icns");
        VerifyBrandedBundle("Orbis.app", "Orbis", "Orbis", "Orbis.icns");
        VerifyOnlyTheUserMayChange();
        QCOMPARE(Leftovers(), QStringList());
    }

    // Uninstallation (every application marked, as the wizard does) removes what the receipts
    // list and the cleanup script names, and keeps the install folder and its log.
    void uninstallRemovesWhatCleanupNames()
    {
        QProcessEnvironment env = Environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const QString driver = qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/vx_linux_run/vx_linux_run";
        const Run run = Start(driver, {"uninstall"}, env);
        QVERIFY2(run.out.contains("Successfull"), qPrintable(run.out + run.err));
        for (const QString gone : {"Quill.app", "Orbis.app", "Vesper.app", "CorvinTool.app", "Manuals", "Tools",
                                   "System", "Fixtures.aeb", "libvxlight.dylib", "Versions.ini", "solvane.cfg"})
            QVERIFY2(!QFile::exists(InstallDir() + "/" + gone), qPrintable(gone));
        QVERIFY(!QFile::exists(InstallDir() + "/" + Kestrel));
        QCOMPARE(QDir(Desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QVERIFY(QFileInfo(InstallDir()).isDir());
        QVERIFY(QFile::exists(Home() + "/Documents/Solvane.log"));
        QCOMPARE(Leftovers(), QStringList());
    }

    // The user's files in the install folder, named so that the cleaning of installations
    // without receipts would have taken them, survive an update and the uninstallation; the
    // receipts (the user's own) match what stands after each run, the bundle's completion
    // included.
    void userFilesSurviveUpdateAndUninstallation()
    {
        QVERIFY2(Installer({"Kestrel"}).exitCode == 0, "fresh installation");
        const QStringList userFiles = {"notes.txt", "my.ini", "Manuals/x.pdf", "Tools/y"};
        for (const QString &file : userFiles) {
            QVERIFY(QDir().mkpath(QFileInfo(InstallDir() + "/" + file).path()));
            QFile user(InstallDir() + "/" + file);
            QVERIFY(user.open(QIODevice::WriteOnly) && user.write("mine\n") == 5);
        }
        QCOMPARE(Sh("cd '" + m_server.TreeDir() + "/Mac' && printf 'new\\n' > Changelog.txt && zip -q Kestrel.zip Changelog.txt "
                    "&& rm Changelog.txt && chmod a+r Kestrel.zip && echo changed"),
                 QString("changed\n"));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const Run update = Installer({"Kestrel"});
        QVERIFY2(update.exitCode == 0, qPrintable(update.out + update.err));
        QVERIFY2(update.err.contains("Tools: up to date\n"), qPrintable(update.err));
        QVERIFY(QFile::exists(InstallDir() + "/Changelog.txt"));
        VerifyBrandedBundle(Kestrel, KestrelName, "Kestrel", "Kestrel.icns");
        const Run verified = Installer({"--verify"});
        QCOMPARE(verified.out, QString("Verified: every installed file matches its receipt\n"));
        QCOMPARE(verified.exitCode, 0);
        for (const QString &file : userFiles)
            QCOMPARE(Read(InstallDir() + "/" + file), QByteArray("mine\n"));

        QProcessEnvironment env = Environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const Run uninstall = Start(qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/vx_linux_run/vx_linux_run",
                                    {"uninstall"}, env);
        QVERIFY2(uninstall.out.contains("Successfull"), qPrintable(uninstall.out + uninstall.err));
        QCOMPARE(Bundles(), QStringList());
        for (const QString &file : userFiles)
            QCOMPARE(Read(InstallDir() + "/" + file), QByteArray("mine\n"));
        QVERIFY(!QFile::exists(InstallDir() + "/Changelog.txt"));
        QCOMPARE(QDir(Home() + "/Library/Application Support/vxsetup/solvane").entryList(QDir::Files), QStringList());
        QCOMPARE(Leftovers(), QStringList());
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
    }
};

QTEST_MAIN(TestMacEndToEnd)
#include "tst_mac_e2e.moc"
