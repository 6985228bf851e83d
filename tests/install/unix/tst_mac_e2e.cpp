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

    QStringList RequestsSince(int logged) const { return m_server.AccessLog().mid(logged); }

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

    // A merge into place that fails (here mv, for Quill's package only) lists its package
    // with the reason, and leaves nothing behind; the run goes on with the next package.
    void failedMergeIsListed()
    {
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
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nQUILL.zip\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("QUILL.zip: could not be moved into " + InstallDir() + "\n"), qPrintable(run.err));
        QCOMPARE(Leftovers(), QStringList());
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
        QVERIFY2(run.out.endsWith("WARNING - Missing files :\n\nOrbis.zip\nQUILL.zip\n"), qPrintable(run.out));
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

    // Uninstallation (every application marked, as the wizard does) removes what the cleanup
    // script names and keeps the install folder and its log.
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
};

QTEST_MAIN(TestMacEndToEnd)
#include "tst_mac_e2e.moc"
