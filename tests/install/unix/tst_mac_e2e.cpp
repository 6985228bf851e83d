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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {
// A brand name with shell and XML specials for Kestrel, of those a brand file may carry (names
// that Windows refuses, control characters among them, are refused everywhere); Quill's bundle
// QUILL.app is renamed to Quill.app (a change of case only), Orbis gets a name beyond ASCII.
const QString KestrelName = "Kestrel 'Live' & Co $HOME `id`; (100%)";
const QString Kestrel = KestrelName + ".app";
// A name beyond ASCII for Orbis, as the brand file spells it: decomposed (NFD), "É" as "E" and a
// combining acute.
const QString OrbisName = QString::fromUtf8("E\xcc\x81" "clat Noe\xcc\x88" "l");
}  // namespace

class TestMacEndToEnd : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QTemporaryDir m_temporaryRoot;
    QString m_rootPath;
    bool m_onCaseInsensitiveVolume = false;  // tst_mac_casefold's

    QString Root() const { return m_rootPath; }
    QString Home() const { return Root() + "/home"; }
    QString InstallDir() const { return Home() + "/Documents/Solvane"; }
    QString Desktop() const { return Home() + "/Desktop"; }
    QString InstallLog() const { return Home() + "/Library/Application Support/vxsetup/solvane/install.log"; }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith("XDG_") || name.startsWith("SUDO_") || name == "DISPLAY" || name == "QT_QPA_PLATFORM")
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
        const QString lines = "Logo=logo.png\nKestrel=" + KestrelName + "\nOrbis=" + OrbisName + "\nOrbis2=Orbis2\nQuill=Quill\n"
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

    QStringList RequestsSince(int logged) const { return m_server.AccessLog().mid(logged); }

    // The bundles as the folder lists them: each under its exact name.
    QStringList Bundles() const { return QDir(InstallDir()).entryList({"*.app"}, QDir::Dirs, QDir::Name); }

    QString Mark() const { return Home() + "/Library/Application Support/vxsetup/solvane.stable.mark"; }

    // The serial of the manifest the server publishes now.
    qint64 PublishedSerial() const
    {
        const QByteArray manifest = Read(m_server.TreeDir() + "/Manifest.txt");
        return QRegularExpression("\nserial (\\d+)\n").match(QString::fromLatin1(manifest)).captured(1).toLongLong();
    }

    bool SignWithOpenssl(qint64 serial)
    {
        const QString fixtures = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/";
        const QString expires = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        return QProcess::execute(fixtures + "sign-with-openssl.sh", {m_server.TreeDir(), fixtures + "test-signing-key.pem",
                                                                     QString::number(serial), expires})
                   == 0
               && QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}) == 0;
    }

private slots:
    void initTestCase()
    {
        m_rootPath = qEnvironmentVariable("VX_MAC_E2E_ROOT", m_temporaryRoot.path());
        m_onCaseInsensitiveVolume = qEnvironmentVariableIsSet("VX_MAC_E2E_ROOT");
        QVERIFY(QFileInfo(m_rootPath).isDir());
        for (const QString dir : {"/home", "/tmp", "/bin", "/xdg"})
            QVERIFY(QDir().mkpath(Root() + dir));
        QVERIFY(QFile::setPermissions(Root() + "/xdg", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (const QString standIn : {"osascript", "launchctl"})
            QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/unix/" + standIn,
                                Root() + "/bin/" + standIn));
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
        const QString installLog = QString::fromUtf8(Read(InstallLog()));
        QVERIFY2(QRegularExpression("^Path=" + QRegularExpression::escape(InstallDir()) + "\nManifest=\\d+ "
                                    + QRegularExpression::escape(m_server.SetupUrl()) + "$")
                     .match(installLog)
                     .hasMatch(),
                 qPrintable(installLog));
        const QByteArray asked = Read(Root() + "/osascript.log");
        QCOMPARE(asked, "tell application \"Finder\"\nmake new alias file at desktop to (POSIX file \"" + InstallDir()
                            + "/" + KestrelName.toUtf8() + ".app\") with properties {name:\"" + KestrelName.toUtf8()
                            + "\"}\nend tell\n"
                              "tell application \"Finder\"\nmake new alias file at desktop to (POSIX file \"" + InstallDir()
                            + "/Quill.app\") with properties {name:\"Quill\"}\nend tell\n");
        QVERIFY(QFile::remove(Root() + "/osascript.log"));
        QCOMPARE(QDir(Desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 2);
        QCOMPARE(QDir(InstallDir()).entryList({"*.zip"}), QStringList());
        VerifyOnlyTheUserMayChange();
        QCOMPARE(Leftovers(), QStringList());
    }

    // An update of Quill's package, whose bundle QUILL.app the installation renamed to Quill.app:
    // on a volume that folds case the two are one entry, and what the update places under the
    // package's spelling must not go as the earlier one's leftover.
    void updatedBundleOfAnotherCase()
    {
        QCOMPARE(Sh("cd '" + m_server.TreeDir() + "/Mac' && mkdir -p QUILL.app/Contents && "
                    "printf 'new in this build\\n' > QUILL.app/Contents/Changelog.txt && "
                    "zip -q QUILL.zip QUILL.app/Contents/Changelog.txt && rm -r QUILL.app && chmod a+r QUILL.zip && "
                    "echo changed"),
                 QString("changed\n"));
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const Run run = Installer({"Kestrel", "Quill", "Vesper"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill.app", "Vesper.app", "setup_win_solvane.app"}));
        VerifyBrandedBundle("Quill.app", "Quill", "QUILL", "Quill.icns");
        QCOMPARE(Read(InstallDir() + "/Quill.app/Contents/Changelog.txt"), QByteArray("new in this build\n"));
        const Run again = Installer({"Quill"});
        QVERIFY2(again.exitCode == 0 && again.err.contains("QUILL 1.7: up to date"), qPrintable(again.out + again.err));
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
        QVERIFY(QFile::remove(Root() + "/osascript.log"));
    }

    // The brand renames an application whose package did not change: its bundle is placed
    // under the new name (with its alias), not kept up to date under the old one. Then the
    // brand's names come back, and the bundle with them.
    void renamedApplicationTakesItsNewName()
    {
        QFile ini(m_server.TreeDir() + "/OEM/solvane/solvane.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray names = ini.readAll();
        ini.close();
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(ini.write(QByteArray(names).replace("\nQuill=Quill\n", "\nQuill=Quill Pro\n")) == names.size() + 4);
        ini.close();
        QVERIFY(m_server.Sign());
        const Run renamed = Installer({"Kestrel", "Quill", "Vesper"});
        QVERIFY2(renamed.exitCode == 0, qPrintable(renamed.out + renamed.err));
        QVERIFY2(!renamed.err.contains("QUILL 1.7: up to date"), qPrintable(renamed.err));
        QVERIFY2(renamed.err.contains("Kestrel 3.2: up to date"), qPrintable(renamed.err));
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill Pro.app", "Vesper.app", "setup_win_solvane.app"}));
        VerifyBrandedBundle("Quill Pro.app", "Quill Pro", "QUILL", "Quill.icns");
        UseBrandNames();
        const Run back = Installer({"Kestrel", "Quill", "Vesper"});
        QVERIFY2(back.exitCode == 0, qPrintable(back.out + back.err));
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill.app", "Vesper.app", "setup_win_solvane.app"}));
        VerifyBrandedBundle("Quill.app", "Quill", "QUILL", "Quill.icns");
        QVERIFY(QFile::remove(Desktop() + "/Quill Pro"));  // an alias of an earlier name stays
        QVERIFY(QFile::remove(Root() + "/osascript.log"));
        QCOMPARE(Leftovers(), QStringList());
    }

    // The user's installation keeps the serial it took beside its receipts, whatever spelling
    // of the server's address: an older manifest (a frozen mirror, a replay) is refused through
    // either.
    void olderManifestRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("the same address") << "127.0.0.1";
        QTest::newRow("another spelling of it") << "localhost";
    }

    void olderManifestRefused()
    {
        QFETCH(QString, host);
        const qint64 taken = PublishedSerial();
        QVERIFY(taken > 0);
        QCOMPARE(Read(Mark()), "vxsetup-mark 1\nkey 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913 "
                                   + QByteArray::number(taken) + "\n");
        const QFileInfo mark(Mark());
        QCOMPARE(mark.ownerId(), uint(getuid()));
        QCOMPARE(int(mark.permissions() & (QFile::WriteGroup | QFile::WriteOther)), 0);
        QVERIFY(SignWithOpenssl(taken - 1));
        QProcessEnvironment env = Environment();
        env.insert("VXSETUP_SERVER_URL", QString(m_server.SetupUrl()).replace("127.0.0.1", host));
        const Run older = Installer({"Kestrel"}, env);
        QVERIFY(SignWithOpenssl(taken));
        QCOMPARE(older.exitCode, 2);
        QVERIFY2(older.err.contains("Start-up failed: the server's manifest is older than the one already installed "
                                    "(serial " + QString::number(taken - 1) + " < " + QString::number(taken) + ")\n"),
                 qPrintable(older.err));
        QCOMPARE(Installer({"Kestrel"}, env).exitCode, 0);  // the same one again
        QCOMPARE(Read(Mark()), "vxsetup-mark 1\nkey 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913 "
                                   + QByteArray::number(taken) + "\n");
    }

    // A mark that cannot be trusted does not count as none: nothing is taken from the server.
    void damagedMarkFailsClosed()
    {
        QVERIFY(QFileInfo::exists(Mark()));
        const QByteArray kept = Read(Mark());
        QFile mark(Mark());
        QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate) && mark.write("vxsetup-mark 1\nserial 17x\n") > 0);
        mark.close();
        const QString before = Snapshot();
        const Run run = Installer({"Kestrel"});
        QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate) && mark.write(kept) == kept.size());
        mark.close();
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("Start-up failed: the high-water mark " + Mark() + " is damaged (it is not "
                                  "\"vxsetup-mark 1\" and its key and serial lines); no manifest is taken until an "
                                  "administrator repairs or removes it\n"),
                 qPrintable(run.err));
        QCOMPARE(Snapshot(), before);
    }

    // Every entry of the user's Documents and Desktop folders with its size, time and mode.
    QString Snapshot() const
    {
        QProcess find;
        find.start("sh", {"-c", "find \"$1\" \"$2\" -printf '%p %s %T@ %m\\n' | sort", "sh", Home() + "/Documents",
                          Desktop()});
        find.waitForFinished(-1);
        return QString::fromUtf8(find.readAll());
    }

    // macOS keeps the installer out of Documents or the Desktop (a program without the user's
    // consent, over SSH): the run names the folder and where to allow it, ends with 5, and
    // changes nothing there.
    void guardedFolderIsNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("guarded");  // below Home()
        QTest::addColumn<QString>("named");
        QTest::newRow("installation, Documents") << QStringList{"Kestrel"} << "/Documents" << "/Documents/Solvane";
        QTest::newRow("installation, Desktop") << QStringList{"Kestrel"} << "/Desktop" << "/Desktop";
        QTest::newRow("uninstallation, Documents") << QStringList{"--uninstall"} << "/Documents" << "/Documents/Solvane";
    }

    void guardedFolderIsNamed()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, guarded);
        QFETCH(QString, named);
        const QString before = Snapshot();
        QVERIFY(before.count('\n') > 20);
        QProcessEnvironment env = Environment();
        env.insert("LD_PRELOAD", qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/vx_eperm_shim/libvx_eperm_shim.so");
        env.insert("VX_EPERM_UNDER", Home() + guarded);
        const Run run = Installer(args, env);
        const QString reason = "macOS does not let the installer into " + Home() + named + " (Operation not permitted): "
                               "allow it in System Settings › Privacy & Security › Files and Folders, or Full "
                               "Disk Access for the program that started the installer\n";
        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.out.endsWith("\n\n" + reason), qPrintable(run.out));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(Snapshot(), before);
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
        QVERIFY(!QFile::exists(InstallDir() + "/" + OrbisName + ".app"));
        QVERIFY(!QFileInfo(Desktop() + "/" + OrbisName).isSymLink());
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

    // A Finder this program may not control, or that never answers (a consent prompt nobody
    // sees), and an unattended run without a login session: told once, with where to allow it;
    // osascript is not asked again, every alias is listed, the bundles are in place all the same.
    void aliasesTheFinderDoesNotMake_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("asked");  // osascript calls
        const QString finder = "Desktop aliases not made: the installer is not allowed to control Finder (System "
                               "Settings › Privacy & Security › Automation)";
        QTest::newRow("not allowed (-1743)") << QStringList{"VX_OSASCRIPT_FAIL=-1743"} << finder << 1;
        QTest::newRow("timed out (-1712)") << QStringList{"VX_OSASCRIPT_FAIL=-1712"} << finder << 1;
        QTest::newRow("no answer within the time limit")
            << QStringList{"VX_OSASCRIPT_HANG=1", "VXSETUP_OSASCRIPT_TIMEOUT_MS=300"}
            << finder + "; osascript gave no answer within 0.3 s" << 1;
        QTest::newRow("no login session")
            << QStringList{"VX_NO_LOGIN_SESSION=1"}
            << "Desktop aliases not made: " + QString::fromLocal8Bit(getpwuid(getuid())->pw_name)
                   + " is not logged in to the desktop (no login session), and only the Finder of a logged-in user "
                     "makes them"
            << 0;
    }

    void aliasesTheFinderDoesNotMake()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, reason);
        QFETCH(int, asked);
        QProcessEnvironment env = Environment();
        for (const QString &variable : environment)
            env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        QFile::remove(Root() + "/osascript.log");
        const Run run = Installer({"Quill", "Kestrel"}, env);
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\ndesktop alias " + KestrelName + "\ndesktop alias Quill\n"),
                 qPrintable(run.out));
        QCOMPARE(run.err.count(reason + "\n"), 1);
        QCOMPARE(Read(Root() + "/osascript.log").count("tell application \"Finder\""), asked);
        QCOMPARE(QDir(Desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QCOMPARE(Bundles(), QStringList({"CorvinTool.app", Kestrel, "Quill.app", "Vesper.app", "setup_win_solvane.app"}));
        QCOMPARE(Leftovers(), QStringList());
    }

    // Started as root for a user (through sudo, or as root with the user's HOME), the installer
    // refuses before it writes anything: the user's home stays without a file of root's.
    void refusedAsRootForAUser_data()
    {
        QTest::addColumn<QStringList>("sudoVariables");
        QTest::addColumn<uint>("homeOwner");
        const QStringList sudo = {"SUDO_UID=65534", "SUDO_GID=65534", "SUDO_USER=nobody", "SUDO_COMMAND=/bin/sh"};
        QTest::newRow("sudo keeps the user's HOME") << sudo << 65534u;
        QTest::newRow("sudo -H gives root's HOME") << sudo << 0u;
        QTest::newRow("root with the user's HOME, no sudo") << QStringList() << 65534u;
    }

    void refusedAsRootForAUser()
    {
        QFETCH(QStringList, sudoVariables);
        QFETCH(uint, homeOwner);
        if (geteuid() != 0)
            QSKIP("needs root");
        const QString home = Root() + "/sudo-home";
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(chown(home.toLocal8Bit().constData(), homeOwner, homeOwner), 0);
        QProcessEnvironment env = Environment();
        env.insert("HOME", home);
        for (const QString &variable : sudoVariables)
            env.insert(variable.section('=', 0, 0), variable.section('=', 1));
        const Run run = Installer({"Kestrel", "--report", home + "/report.json"}, env);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, "Start-up failed: run the installer without sudo: the macOS installation belongs to the user "
                          "who runs it, and as root it would leave files in " + home + " that the user cannot change\n");
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
        QVERIFY(QDir(home).removeRecursively());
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
        VerifyBrandedBundle(OrbisName + ".app", OrbisName, "Orbis", "Orbis.icns");
        if (m_onCaseInsensitiveVolume) {
            // As on APFS: the composed spelling in capitals names the same bundle and alias.
            const QString other = OrbisName.normalized(QString::NormalizationForm_C).toUpper();
            QCOMPARE(other, QString::fromUtf8("\xc3\x89" "CLAT NO\xc3\x8b" "L"));
            QVERIFY(QFileInfo(InstallDir() + "/" + other + ".app/Contents/Info.plist").isFile());
            QCOMPARE(QFileInfo(Desktop() + "/" + other).symLinkTarget(), InstallDir() + "/" + OrbisName + ".app");
        }
        VerifyOnlyTheUserMayChange();
        QCOMPARE(Leftovers(), QStringList());
    }

    // Packages as a Mac publisher's tools make them: Kestrel's bundle as ditto packs it (a Qt
    // framework whose links lead through Versions/Current, decomposed UTF-8 names without the
    // flag that says so, AppleDouble files) installs whole and without the metadata; Orbis's
    // program packed without its execute bit, and Quill's package without the program the
    // installer's Info.plist names, keep their packages out, with the reason; an empty Tools.zip
    // is taken as it is, fetched once.
    void packagesAsPublishersMakeThem()
    {
        const QString script =
            "import unicodedata, zipfile\n"
            "class Plain(zipfile.ZipInfo):\n"
            "    def _encodeFilenameFlags(self):\n"
            "        return self.filename.encode('utf-8'), self.flag_bits\n"
            "def add(z, name, data=b'', mode=0o100644):\n"
            "    info = Plain(unicodedata.normalize('NFD', name))\n"
            "    info.create_system = 3\n"
            "    info.external_attr = mode << 16\n"
            "    info.compress_type = zipfile.ZIP_DEFLATED\n"
            "    z.writestr(info, data)\n"
            "f = 'Kestrel.app/Contents/Frameworks/QtCore.framework/'\n"
            "with zipfile.ZipFile('Mac/Kestrel.zip', 'w') as z:\n"
            "    add(z, 'Kestrel.app/Contents/MacOS/Kestrel', b'#!/bin/sh\\necho Kestrel\\n', 0o100755)\n"
            "    add(z, 'Kestrel.app/Contents/MacOS/._Kestrel', b'\\0\\5\\26\\7')\n"
            "    add(z, f + 'Versions/A/QtCore', b'mach-o', 0o100755)\n"
            "    add(z, f + 'Versions/A/Resources/Info.plist', b'<plist/>')\n"
            "    add(z, f + 'Versions/Current', b'A', 0o120755)\n"
            "    add(z, f + 'QtCore', b'Versions/Current/QtCore', 0o120755)\n"
            "    add(z, f + 'Resources', b'Versions/Current/Resources', 0o120755)\n"
            "    add(z, 'Kestrel.app/Contents/Resources/Café Menü.txt', b'menu')\n"
            "    add(z, '__MACOSX/Kestrel.app/Contents/Resources/._Café Menü.txt', b'\\0\\5\\26\\7')\n"
            "with zipfile.ZipFile('Mac/Orbis.zip', 'w') as z:\n"
            "    add(z, 'Orbis.app/Contents/MacOS/Orbis', b'#!/bin/sh\\n', 0o100644)\n"
            "with zipfile.ZipFile('Mac/QUILL.zip', 'w') as z:\n"
            "    add(z, 'QUILL.app/Contents/Info.plist', b'<plist><dict><key>CFBundleExecutable</key>'\n"
            "        b'<string>QuillHelper</string></dict></plist>')\n"
            "    add(z, 'QUILL.app/Contents/MacOS/QuillHelper', b'#!/bin/sh\\n', 0o100755)\n"
            "zipfile.ZipFile('Mac/Tools.zip', 'w').close()\n";
        QProcess python;
        python.setWorkingDirectory(m_server.TreeDir());
        python.start("python3", {"-c", script});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QVERIFY(m_server.Sign());
        const int logged = m_server.AccessLog().size();
        const QString report = Root() + "/report.json";
        const QString log = Root() + "/run.log";
        const Run run = Installer({"Kestrel", "Orbis", "Quill", "--report", report, "--log", log});
        QVERIFY2(run.exitCode == 4, qPrintable(run.out + run.err));
        // The versions installed before stay, and the run says so.
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nOrbis.zip\nQUILL.zip\n\n"
                                  "Orbis: the installed version 1.0 was kept (Orbis.zip: the bundle's program "
                                  "Orbis.app/Contents/MacOS/Orbis has no execute bit (a package made on Windows?); repack it "
                                  "where the bit is kept (chmod +x, then zip -y on macOS or Linux))\n"
                                  "QUILL: the installed version 1.7 was kept (QUILL.zip: the bundle's program "
                                  "QUILL.app/Contents/MacOS/QUILL is missing; the bundle cannot be started; repack it with its "
                                  "program)\n"),
                 qPrintable(run.out));
        // Quill's bundle gets the installer's Info.plist, which names QUILL, not the package's.
        const QStringList why = {
            "Orbis.zip: the bundle's program Orbis.app/Contents/MacOS/Orbis has no execute bit (a package made on "
            "Windows?); repack it where the bit is kept (chmod +x, then zip -y on macOS or Linux)",
            "QUILL.zip: the bundle's program QUILL.app/Contents/MacOS/QUILL is missing; the bundle cannot be started; "
            "repack it with its program"};
        for (const QString &line : why)
            QVERIFY2(run.err.contains(line), qPrintable(run.err));
        QStringList reasons;
        for (const QJsonValue item : QJsonDocument::fromJson(Read(report)).object().value("items").toArray())
            if (item.toObject().value("result").toString() != "installed")
                reasons << item.toObject().value("name").toString() + ": " + item.toObject().value("reason").toString();
        QCOMPARE(reasons, why);
        QVERIFY(QFile::remove(report));
        const QString runLog = QString::fromUtf8(Read(log));
        for (const QString skipped : {"Kestrel.app/Contents/MacOS/._Kestrel",
                                      "__MACOSX/Kestrel.app/Contents/Resources/._Café Menü.txt"})
            QVERIFY2(runLog.contains("Toolkit: CZipHelper: skipped the macOS metadata entry "
                                     + skipped.normalized(QString::NormalizationForm_D) + " of "),
                     qPrintable(runLog));
        QVERIFY(QFile::remove(log));
        QVERIFY(!QFile::exists(InstallDir() + "/Orbis.app/Contents/MacOS/Orbis"));
        const QString framework = InstallDir() + "/" + Kestrel + "/Contents/Frameworks/QtCore.framework";
        QCOMPARE(QFileInfo(framework + "/Versions/Current").symLinkTarget(), framework + "/Versions/A");
        QCOMPARE(QFileInfo(framework + "/QtCore").symLinkTarget(), framework + "/Versions/Current/QtCore");
        QCOMPARE(Read(framework + "/QtCore"), QByteArray("mach-o"));
        QVERIFY(QFileInfo(framework + "/Resources/Info.plist").isFile());
        const QString resources = InstallDir() + "/" + Kestrel + "/Contents/Resources";
        const QStringList resourceFiles = {QString("Café Menü.txt").normalized(QString::NormalizationForm_D),
                                           "Kestrel.icns"};
        QCOMPARE(QDir(resources).entryList(QDir::Files), resourceFiles);
        VerifyBrandedBundle(Kestrel, KestrelName, "Kestrel", "Kestrel.icns");
        QDirIterator metadata(InstallDir(), {"._*", "__MACOSX"}, QDir::AllEntries | QDir::Hidden | QDir::System,
                              QDirIterator::Subdirectories);
        QVERIFY2(!metadata.hasNext(), qPrintable(metadata.next()));
        QCOMPARE(RequestsSince(logged).filter("\"GET /Setup_install/Mac/Tools.zip ").size(), 1);
        QCOMPARE(Leftovers(), QStringList());
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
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
        QVERIFY(!QFile::exists(InstallDir() + "/" + OrbisName + ".app"));
        for (const QString gone : {"Quill.app", "Orbis.app", "Vesper.app", "CorvinTool.app", "Manuals", "Tools",
                                   "System", "Fixtures.aeb", "libvxlight.dylib", "Versions.ini", "solvane.cfg"})
            QVERIFY2(!QFile::exists(InstallDir() + "/" + gone), qPrintable(gone));
        QVERIFY(!QFile::exists(InstallDir() + "/" + Kestrel));
        QCOMPARE(QDir(Desktop()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QVERIFY(QFileInfo(InstallDir()).isDir());
        QVERIFY(QFile::exists(InstallLog()));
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
        // The receipts go with what they list; the install log stays.
        QCOMPARE(QDir(Home() + "/Library/Application Support/vxsetup/solvane").entryList(QDir::Files),
                 QStringList{"install.log"});
        QCOMPARE(Leftovers(), QStringList());
        QVERIFY(m_server.WriteTree());
        UseBrandNames();
    }
};

QTEST_MAIN(TestMacEndToEnd)
#include "tst_mac_e2e.moc"
