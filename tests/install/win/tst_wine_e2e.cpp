// The real Windows program (setup_win_solvane.exe, cross-built with mingw-w64, trusting the test
// key) under Wine, against nginx on 127.0.0.1 serving the signed sample tree: unattended
// installations as a table of runs (every application with driver installers signed, unsigned
// or tampered with, a package changed after the tree was signed, a user with a non-ASCII name,
// HTTPS, links planted in the install folder from the Unix side), read back from Wine's files
// and registry, and the program's own PE headers. Each run gets a copy of one fresh Wine
// prefix; prefixes, HOME and TMPDIR stay in the build folder.
// Skipped when the Windows toolchain cannot be had here (the reason is printed); fails when the
// toolchain or the program failed to build (scripts/test leaves the log in the build folder).
#include "common/NginxServer.h"
#include "common/SampleServer.h"
#include "common/TestCa.h"
#include "common/ZipFixture.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace {

const QString Wine = "/usr/lib/wine/wine64";
const QString WineServer = "/usr/lib/wine/wineserver64";
const QString UsbDriver = "Drivers/usb dmx drivers.exe";

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool Run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(600000);
    if (out)
        *out = process.readAllStandardOutput();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Files and folders below dir, folders with a trailing slash, sorted.
QStringList Tree(const QString &dir)
{
    QStringList names;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        names << QDir(dir).relativeFilePath(path) + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? "/" : "");
    }
    names.sort();
    return names;
}

// Registry keys with their value lines from a registry editor export (UTF-16 from Wine, UTF-8
// from the stand-in's expected files); keys without values are left out.
QMap<QString, QStringList> RegistryValues(const QByteArray &exported)
{
    const QString text = exported.startsWith("\xff\xfe")
                             ? QString::fromUtf16(reinterpret_cast<const char16_t *>(exported.constData() + 2),
                                                  (exported.size() - 2) / 2)
                             : QString::fromUtf8(exported);
    QMap<QString, QStringList> keys;
    QString key;
    for (QString line : text.split('\n')) {
        line.remove('\r');
        if (line.startsWith('['))
            key = line.mid(1, line.size() - 2).toLower();
        else if (!key.isEmpty() && (line.startsWith('"') || line.startsWith('@')))
            keys[key] << line;
    }
    // Wine keeps a key's values sorted by name, the stand-in in the order written.
    for (QStringList &values : keys)
        values.sort(Qt::CaseInsensitive);
    return keys;
}

}  // namespace

class TestWineE2e : public QObject
{
    Q_OBJECT

private:
    QString m_binary = qEnvironmentVariable("VX_BINARY_DIR");
    QString m_work;            // the suite's folder in the build tree
    QString m_program;         // setup_win_solvane.exe
    QString m_tools;           // sample_driver.exe and wine_probe.exe
    SampleServer m_server;
    TestCa m_ca;
    std::unique_ptr<NginxServer> m_https;
    QProcess m_xvfb;
    QString m_display;
    QStringList m_prefixes;    // for the servers to stop at the end

    QProcessEnvironment WineEnvironment(const QString &prefix, const QString &user) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", prefix);
        env.insert("WINEARCH", "win64");
        env.insert("WINEDEBUG", "-all");
        env.insert("WINEDLLOVERRIDES", "winemenubuilder.exe=d");
        env.insert("HOME", m_work + "/home");
        env.insert("TMPDIR", m_work + "/tmp");
        env.insert("XDG_CACHE_HOME", m_work + "/home/.cache");
        env.insert("XDG_CONFIG_HOME", m_work + "/home/.config");
        env.insert("XDG_DATA_HOME", m_work + "/home/.local/share");
        env.insert("XDG_RUNTIME_DIR", m_work + "/home/runtime");
        env.insert("DISPLAY", m_display);
        env.remove("WAYLAND_DISPLAY");
        env.insert("USER", user);
        env.insert("LOGNAME", user);
        return env;
    }

    // A fresh prefix for user, with the test root among the trusted ones.
    bool MakePrefix(const QString &prefix, const QString &user)
    {
        m_prefixes << prefix;
        const QProcessEnvironment env = WineEnvironment(prefix, user);
        const QString der = prefix + "/drive_c/root.der";
        return Run(Wine, {"wineboot", "-i"}, nullptr, env) && QFile::copy(m_tools + "/wine_probe.exe", prefix + "/drive_c/wine_probe.exe")
               && Run("openssl", {"x509", "-in", m_ca.CaCertificate(), "-outform", "der", "-out", der})
               && Run(Wine, {"C:\\wine_probe.exe", "trust", "C:\\root.der"}, nullptr, env)
               // The registry reaches the disk when the prefix's server ends: a copy made before
               // would miss the user's folders and the trusted root.
               && Run(WineServer, {"-w"}, nullptr, env);
    }

    bool CopyPrefix(const QString &from, const QString &to)
    {
        m_prefixes << to;
        return Run("cp", {"-a", from, to});
    }

    QString ProbeLink(const QString &prefix, const QString &user, const QString &windowsPath)
    {
        QByteArray out;
        if (!Run(Wine, {"C:\\wine_probe.exe", "lnk", windowsPath}, &out, WineEnvironment(prefix, user)))
            return "(unreadable)";
        return QString::fromUtf8(out);
    }

    QByteArray Export(const QString &prefix, const QString &key)
    {
        const QString file = prefix + "/drive_c/export.reg";
        QFile::remove(file);
        Run(Wine, {"reg", "export", key, "C:\\export.reg", "/y"}, nullptr, WineEnvironment(prefix, "root"));
        return ReadAll(file);
    }

    // The Drivers and MIDI packages with real programs: signed with the test root's key, not
    // signed, or signed and then changed. The tree's manifest is signed again to list them.
    bool ServeDrivers(const QString &kind)
    {
        const QString signedDriver = m_work + "/signed.exe";
        QByteArray usb = ReadAll(kind == "unsigned" ? m_tools + "/sample_driver.exe" : signedDriver);
        if (kind == "tampered")
            usb[usb.size() / 2] = char(usb[usb.size() / 2] ^ 0x20);
        ZipFixtureEntry usbEntry;
        usbEntry.name = UsbDriver;
        usbEntry.content = usb;
        ZipFixtureEntry midiEntry;
        midiEntry.name = "loopMIDISetup.exe";
        midiEntry.content = ReadAll(signedDriver);
        return WriteZipFixture(m_server.TreeDir() + "/Win/Drivers.zip", {usbEntry})
               && WriteZipFixture(m_server.TreeDir() + "/Win/loopMIDISetup.zip", {midiEntry})
               && m_server.Sign() && QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}) == 0;
    }

    static bool FlipByteInTheMiddle(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = file.readAll();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        return file.seek(0) && file.write(bytes) == bytes.size();
    }

    bool SignDriver()
    {
        const QString key = m_work + "/signer.key";
        const QString csr = m_work + "/signer.csr";
        const QString cert = m_work + "/signer.crt";
        const QString extensions = m_work + "/signer.ext";
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly)
            || ext.write("basicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature\n"
                         "extendedKeyUsage=codeSigning\n") <= 0)
            return false;
        ext.close();
        const QString caKey = QFileInfo(m_ca.CaCertificate()).path() + "/ca.key";
        return Run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                               "/CN=Sample Driver Maker"})
               && Run("openssl", {"x509", "-req", "-in", csr, "-CA", m_ca.CaCertificate(), "-CAkey", caKey,
                                  "-CAcreateserial", "-out", cert, "-days", "30", "-extfile", extensions})
               && Run("osslsigncode", {"sign", "-certs", cert, "-key", key, "-n", "usb dmx drivers", "-in",
                                       m_tools + "/sample_driver.exe", "-out", m_work + "/signed.exe"});
    }

    // The X window of the visible window named title, once it is shown; empty when it never
    // came. Debian's xdotool ends a search with an X error when a window goes away while it
    // looks (the program's connecting window does): the search starts again then. The bound
    // only ends a run whose window never comes.
    static QString AwaitWindow(const QString &title, const QProcessEnvironment &env)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            QProcess search;
            search.setProcessEnvironment(env);
            search.start("timeout", {"600", "xdotool", "search", "--sync", "--onlyvisible", "--name", title});
            search.waitForFinished(700000);
            if (search.exitCode() == 0)
                return QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0);
            if (!search.readAllStandardError().contains("BadWindow"))
                return QString();
        }
        return QString();
    }

    struct ProgramRun
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    ProgramRun StartProgram(const QString &prefix, const QString &user, const QStringList &apps, const QString &url)
    {
        const QString folder = prefix + "/drive_c/Downloads";
        QDir().mkpath(folder);
        QFile::copy(m_program, folder + "/setup_win_solvane.exe");
        QProcessEnvironment env = WineEnvironment(prefix, user);
        env.insert("VXSETUP_SERVER_URL", url);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        process.start(Wine, QStringList{"C:\\Downloads\\setup_win_solvane.exe"} + apps);
        process.closeWriteChannel();
        process.waitForFinished(600000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // The served Kestrel.zip gains Changelog.txt with the text and a line break, signed.
    bool ServeKestrelWithChangelog(const QString &text)
    {
        QProcess zip;
        zip.setWorkingDirectory(m_server.TreeDir() + "/Win");
        zip.start("sh", {"-c", "printf '%s\\n' \"$1\" > Changelog.txt && zip -q Kestrel.zip Changelog.txt && rm Changelog.txt",
                         "sh", text});
        return zip.waitForFinished(60000) && zip.exitCode() == 0 && m_server.Sign()
               && QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}) == 0;
    }

private slots:
    void initTestCase()
    {
        m_program = m_binary + "/windows/setup_win_solvane.exe";
        m_tools = m_binary + "/tests/bin/wine_tools";
        const QByteArray failure = ReadAll(m_binary + "/windows-failed");
        QVERIFY2(failure == "(missing)", qPrintable("The Windows program failed to build:\n" + QString::fromUtf8(failure.right(4000))));
        if (!QFileInfo::exists(m_program)) {
            const QByteArray reason = ReadAll(m_binary + "/windows-skipped");
            QSKIP(qPrintable("The Windows program was not built: " + QString::fromUtf8(reason)));
        }
        if (!QFileInfo(Wine).isExecutable())
            QSKIP("wine64 is not installed");
        m_work = m_binary + "/tests/wine-e2e";
        QVERIFY(QDir(m_work).removeRecursively());
        QVERIFY(QDir().mkpath(m_work + "/home/runtime") && QDir().mkpath(m_work + "/tmp"));
        QVERIFY(QFile::setPermissions(m_work + "/home/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY2(m_ca.Create(), qPrintable(m_ca.ErrorText()));
        QVERIFY(SignDriver());
        m_https = std::make_unique<NginxServer>(QFileInfo(m_server.TreeDir()).path());
        m_https->ServeTls(m_ca.ServerCertificate(), m_ca.ServerKey());
        QVERIFY2(m_https->Start(), qPrintable(m_https->ErrorText()));

        m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QVERIFY(m_xvfb.waitForReadyRead(60000));
        m_display = ":" + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY(MakePrefix(m_work + "/pristine", "root"));
    }

    void cleanupTestCase()
    {
        for (const QString &prefix : m_prefixes)
            Run(WineServer, {"-k"}, nullptr, WineEnvironment(prefix, "root"));
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
        if (!m_work.isEmpty())
            QDir(m_work).removeRecursively();
    }

    // The program's own headers: a GUI program, elevated by its manifest, that needs no DLL
    // beside it.
    void programHeaders()
    {
        QByteArray headers;
        QVERIFY(Run("x86_64-w64-mingw32-objdump", {"-p", m_program}, &headers));
        QVERIFY2(headers.contains("Subsystem\t\t00000002\t(Windows GUI)"), headers.left(2000).constData());
        const QStringList imports = QString::fromLatin1(headers).split('\n').filter("DLL Name:");
        // Loaded at the start only what Windows takes from System32 whatever the search says (its
        // KnownDLLs); every other library is delay-loaded.
        QStringList names;
        for (const QString &dll : imports)
            names << dll.section(':', 1).trimmed().toLower();
        names.sort();
        QCOMPARE(names, (QStringList{"advapi32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                                     "oleaut32.dll", "shell32.dll", "user32.dll", "ws2_32.dll"}));
        const QByteArray program = ReadAll(m_program);
        for (const QByteArray &text : {QByteArray("<requestedExecutionLevel level=\"requireAdministrator\""),
                                      QByteArray("PerMonitorV2"), QByteArray("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"")})
            QVERIFY2(program.contains(text), text.constData());
    }

    void unattended_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("drivers");  // signed, unsigned or tampered
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("plant");    // a link planted before the run
        QTest::addColumn<bool>("changedPackage");  // Kestrel's package changed after signing
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<int>("exitCode");

        const QStringList all = {"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"};
        QTest::newRow("every application, signed drivers") << "root" << "signed" << false << "" << false << all << 0;
        QTest::newRow("user with a non-ASCII name")
            << "Zoë Müller" << "signed" << false << "" << false << QStringList{"Kestrel"} << 0;
        QTest::newRow("over HTTPS") << "root" << "signed" << true << "" << false << QStringList{"Kestrel"} << 0;
        QTest::newRow("unsigned driver installer")
            << "root" << "unsigned" << false << "" << false << QStringList{"Kestrel"} << 4;
        QTest::newRow("driver installer changed after signing")
            << "root" << "tampered" << false << "" << false << QStringList{"Kestrel"} << 4;
        // Signed, but it cannot leave its proof (a folder stands where it would write) and ends with 1.
        QTest::newRow("driver installer fails")
            << "root" << "failing" << false << "" << false << QStringList{"Kestrel"} << 4;
        QTest::newRow("install folder is a link")
            << "root" << "signed" << false << "Solvane" << false << QStringList{"Kestrel"} << 5;
        // The cleanup cannot remove the link (Wine follows it even when asked for the link
        // itself), and the swaps leave it: the packages that would go through it are listed, and
        // what it leads to stays untouched.
        QTest::newRow("link inside the install folder")
            << "root" << "signed" << false << "Solvane/System" << false << QStringList{"Kestrel"} << 4;
        // Last: the changed package stays in the tree.
        QTest::newRow("package changed after signing")
            << "root" << "signed" << false << "" << true << QStringList{"Kestrel"} << 4;
    }

    void unattended()
    {
        QFETCH(QString, user);
        QFETCH(QString, drivers);
        QFETCH(bool, https);
        QFETCH(QString, plant);
        QFETCH(bool, changedPackage);
        QFETCH(QStringList, apps);
        QFETCH(int, exitCode);
        const QString prefix = m_work + "/" + QString(QTest::currentDataTag()).replace(' ', '-');
        if (user == "root")
            QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        else
            QVERIFY(MakePrefix(prefix, user));
        QVERIFY(ServeDrivers(drivers));
        if (changedPackage)
            QVERIFY(FlipByteInTheMiddle(m_server.TreeDir() + "/Win/Kestrel.zip"));
        const QString drive = prefix + "/drive_c";
        if (drivers == "failing")
            QVERIFY(QDir().mkpath(drive + "/vx-proof/usb dmx drivers.exe.txt"));
        // What a link planted by another user points at: it must stay as it is.
        const QString elsewhere = drive + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere) && QFile::copy(m_tools + "/wine_probe.exe", elsewhere + "/precious.exe"));
        if (!plant.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(drive + "/" + plant).path()));
            QVERIFY(QFile::link(elsewhere, drive + "/" + plant));
        }

        const ProgramRun run = StartProgram(prefix, user, apps, https ? m_https->BaseUrl() + "Setup_install/"
                                                                      : m_server.SetupUrl());
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == exitCode, qPrintable(described));
        QCOMPARE(Tree(elsewhere), QStringList{"precious.exe"});
        const QString proofs = drive + "/vx-proof";
        if (exitCode == 5) {
            QVERIFY2(run.err.contains("C:/Solvane"), qPrintable(run.err));
            QVERIFY(!QFileInfo::exists(proofs));
            QVERIFY(QFileInfo(drive + "/Solvane").isSymLink());
            return;
        }
        if (!plant.isEmpty()) {
            QVERIFY2(run.out.endsWith("WARNING - Missing files :\r\n\r\nCommon.zip\r\nMisc.zip\r\n"), qPrintable(described));
            QVERIFY2(run.err.contains("Common.zip: could not be moved into C:/Solvane: System in C:/Solvane is a link the "
                                      "installation did not place; it stays\r\n"),
                     qPrintable(described));
            QVERIFY(QFileInfo(drive + "/Solvane/Kestrel.exe").isFile());
            return;
        }
        if (changedPackage) {
            QVERIFY2(run.err.contains("Kestrel.zip: its SHA-256 differs from the server's manifest\r\n")
                         && run.out.contains("Kestrel.zip"),
                     qPrintable(described));
            QVERIFY(!QFileInfo::exists(drive + "/Solvane/Kestrel.exe"));
            return;
        }
        // An unattended run installs the USB driver only: the MIDI driver is a choice of the window.
        if (exitCode == 4) {
            QVERIFY2(run.out.contains(UsbDriver), qPrintable(described));
            const QString why = drivers == "failing" ? "ended with exit code 1" : "not started, its signature does not verify";
            QVERIFY2(run.err.contains("C:/Solvane/" + UsbDriver + ": " + why + "\r\n"), qPrintable(described));
            QCOMPARE(Tree(proofs), drivers == "failing" ? QStringList{"usb dmx drivers.exe.txt/"} : QStringList{});
            return;
        }
        QCOMPARE(run.out, QString("Installation...\r\nSuccessfull ( C:/Solvane ).\r\n"));
        QVERIFY2(run.err.contains("Verified: every item installed matched the server's signed manifest (serial 1)\r\n"),
                 qPrintable(described));
        QVERIFY2(Tree(proofs) == QStringList{"usb dmx drivers.exe.txt"}, qPrintable(Tree(proofs).join(", ") + "\n" + described));
        // The installer ran in its folder of the run's private copy, which is gone again.
        const QString ranIn = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(ReadAll(proofs + "/usb dmx drivers.exe.txt").constData()),
            int(QFileInfo(proofs + "/usb dmx drivers.exe.txt").size() / 2));
        QVERIFY2(QRegularExpression("(?i)^C:\\\\users\\\\" + QRegularExpression::escape(user)
                                    + "\\\\(.*\\\\)?VxSetupTemp-\\w+\\\\Installers\\\\Drivers$")
                     .match(ranIn)
                     .hasMatch(),
                 qPrintable(ranIn));
        QVERIFY(QFileInfo(drive + "/Solvane/Kestrel.exe").isFile());

        // Every user's desktop, whoever installs.
        const QString desktop = "C:\\users\\Public\\Desktop\\";
        QCOMPARE(ProbeLink(prefix, user, desktop + "Kestrel.lnk"),
                 QString("C:\\Solvane\\Kestrel.exe\r\nC:\\Solvane\\Kestrel.exe\r\n11\r\n"));
        QCOMPARE(ProbeLink(prefix, user, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Solvane\\Kestrel.lnk"),
                 QString("C:\\Solvane\\Kestrel.exe\r\nC:\\Solvane\\Kestrel.exe\r\n11\r\n"));
        if (apps.size() > 1) {
            QCOMPARE(ReadAll(drive + "/Solvane/Versions.ini"),
                     QByteArray("Kestrel=3.2\nOrbis=1.0\nOrbis2=2.4.1\nQuill=1.7\nNimbus=2.0\nVesper=5.3"));
            QCOMPARE(ProbeLink(prefix, user, desktop + "Nimbus.lnk"),
                     QString("C:\\Solvane\\Nimbus 2.exe\r\nC:\\Solvane\\Nimbus 2.exe\r\n0\r\n"));
            // The registry as the stand-in's own run expects it, key by key.
            const QMap<QString, QStringList> expected
                = RegistryValues(
                ReadAll(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/win/expected/full-install.reg"));
            QMap<QString, QStringList> found = RegistryValues(Export(prefix, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"));
            // The graphics preference lies in the hive of the user logged on in the session
            // (HKEY_USERS\<SID>: this user's HKEY_CURRENT_USER), named as the stand-in's user.
            const QMap<QString, QStringList> user = RegistryValues(Export(prefix, "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\DirectX"));
            for (auto key = user.begin(); key != user.end(); ++key)
                found.insert(QString(key.key()).replace("hkey_current_user",
                                                        "hkey_users\\s-1-5-21-1004336348-1177238915-682003330-1002"),
                             key.value());
            found.insert(RegistryValues(
                Export(prefix, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall")));
            // The suite's version and size are the real packages', not the stand-in's (uninstallEntry
            // reads them).
            QStringList &uninstallKey
                = found["hkey_local_machine\\software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\solvane"];
            QVERIFY(uninstallKey.removeOne("\"DisplayVersion\"=\"3.2\""));
            const QStringList size = uninstallKey.filter(QRegularExpression("^\"EstimatedSize\"=dword:"));
            QCOMPARE(size.size(), 1);
            uninstallKey.removeOne(size.first());
            uninstallKey << "\"DisplayVersion\"=\"9.0\"" << "\"EstimatedSize\"=dword:00000001";
            uninstallKey.sort(Qt::CaseInsensitive);
            // Beside the install folder: the serial of the manifest taken from this server.
            QStringList &installKey = found["hkey_local_machine\\software\\classes\\solvane"];
            QVERIFY2(installKey.removeOne("\"Manifest " + m_server.SetupUrl() + "\"=\"1\""), qPrintable(installKey.join(" | ")));
            for (auto key = expected.begin(); key != expected.end(); ++key)
                QVERIFY2(found.value(key.key()) == key.value(),
                         qPrintable(key.key() + "\nexpected: " + key.value().join(" | ") + "\nfound: "
                                    + found.value(key.key()).join(" | ")));
        }
    }

    // An update whose package the server lost after announcing it keeps the installed program
    // and its shortcut, and says so.
    void failedUpdateKeepsTheInstalledProgram()
    {
        const QString prefix = m_work + "/update";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString drive = prefix + "/drive_c";
        const ProgramRun first = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        // A newer Kestrel.zip, signed, then lost: the update's fetch gets HTTP 404.
        QVERIFY(ServeKestrelWithChangelog("newer"));
        QVERIFY(QFile::remove(m_server.TreeDir() + "/Win/Kestrel.zip"));
        const ProgramRun run = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        QVERIFY(m_server.WriteTree() && m_server.Sign());
        QCOMPARE(QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}), 0);
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == 4, qPrintable(described));
        QVERIFY2(run.out.endsWith("Kestrel: the installed version 3.2 was kept (Kestrel.zip: HTTP 404)\r\n"),
                 qPrintable(described));
        QVERIFY(QFileInfo(drive + "/Solvane/Kestrel.exe").isFile());
        QVERIFY(!QFileInfo::exists(drive + "/Solvane/Changelog.txt"));
        QCOMPARE(ProbeLink(prefix, "root", "C:\\users\\Public\\Desktop\\Kestrel.lnk"),
                 QString("C:\\Solvane\\Kestrel.exe\r\nC:\\Solvane\\Kestrel.exe\r\n11\r\n"));
    }

    // Windows takes "c:/SOLVANE" for C:/Solvane: an update whose install log names the folder in
    // another spelling is the same installation's, so the file its package no longer has goes,
    // and the receipt keeps the spelling on the disk.
    void updateNamedInAnotherSpelling()
    {
        const QString prefix = m_work + "/spelling";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString drive = prefix + "/drive_c";
        QVERIFY(ServeKestrelWithChangelog("older"));
        const ProgramRun first = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        QVERIFY(m_server.WriteTree() && ServeDrivers("signed"));  // Kestrel.zip as it was, without the file
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY(QFileInfo(drive + "/Solvane/Changelog.txt").isFile());
        QVERIFY(Run(Wine, {"reg", "add", "HKLM\\SOFTWARE\\Classes\\Solvane", "/ve", "/d", "c:/SOLVANE", "/f"}, nullptr,
                    WineEnvironment(prefix, "root")));
        const ProgramRun run = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == 0, qPrintable(described));
        QVERIFY2(!QFileInfo::exists(drive + "/Solvane/Changelog.txt"), qPrintable(described));
        QVERIFY(QFileInfo(drive + "/Solvane/Kestrel.exe").isFile());
        const QByteArray receipt = ReadAll(drive + "/ProgramData/vxsetup/solvane/Kestrel.zip.receipt");
        QVERIFY2(receipt.contains("\nroot C:/Solvane\n"), receipt.constData());
    }

    // Packages as publishers make them, unpacked by the Windows program: manuals packed by
    // Info-ZIP on Linux (UTF-8 names without the flag that says so) with an entry 7-Zip packed
    // with LZMA, and Kestrel's package with a bzip2 entry.
    void packagesAsPublishersMakeThem()
    {
        const QString prefix = m_work + "/publishers";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QProcess shell;
        shell.setWorkingDirectory(m_server.TreeDir());
        shell.start("sh", {"-ec", "rm -rf t Manuals.zip && mkdir -p 't/Manuals/Café Menü'"
                                  " && printf 'menu\\n' > 't/Manuals/Café Menü/Kestrel Überblick.txt'"
                                  " && printf 'manual\\n' > 't/Manuals/日本語.txt' && seq 1 20000 > t/Manuals/seq.txt"
                                  " && cd t && zip -q -r ../Manuals.zip 'Manuals/Café Menü' 'Manuals/日本語.txt'"
                                  " && 7z a -tzip -bd -mm=LZMA ../Manuals.zip Manuals/seq.txt >/dev/null"
                                  " && seq 1 30000 > Changelog.txt && 7z a -tzip -bd -mm=BZip2 ../Win/Kestrel.zip Changelog.txt"
                                  " >/dev/null && cd .. && rm -r t"});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QVERIFY(ServeDrivers("signed"));
        const ProgramRun run = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        QVERIFY(m_server.WriteTree() && m_server.Sign());
        QCOMPARE(QProcess::execute("chmod", {"-R", "a+rX", m_server.TreeDir()}), 0);
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == 0, qPrintable(described));
        const QString manuals = prefix + "/drive_c/Solvane/Manuals";
        QCOMPARE(Tree(manuals), (QStringList{"Café Menü/", "Café Menü/Kestrel Überblick.txt", "seq.txt", "日本語.txt"}));
        QCOMPARE(ReadAll(manuals + "/Café Menü/Kestrel Überblick.txt"), QByteArray("menu\n"));
        QCOMPARE(QFileInfo(manuals + "/seq.txt").size(), 108894);
        QCOMPARE(QFileInfo(prefix + "/drive_c/Solvane/Changelog.txt").size(), 168894);
    }

    // The keyed program refuses what its keys do not vouch for: a manifest signed by a key it
    // does not know (made by the openssl command) installs nothing, a package swapped for
    // another valid one after signing is not installed.
    void refusedByTheManifest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::newRow("a manifest of an unknown key")
            << "unknown key" << 2
            << "Start-up failed: the server's manifest is signed by an unknown key (key id 2bd235bcfcc03150)\r\n";
        QTest::newRow("a package swapped for another valid one")
            << "swapped" << 4 << "Kestrel.zip: 168 bytes, not the 174 the server's manifest lists\r\n";
    }

    void refusedByTheManifest()
    {
        QFETCH(QString, change);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QString prefix = m_work + "/refused-" + QString(change).replace(' ', '-');
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString fixtures = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/";
        const QString tree = m_server.TreeDir();
        if (change == "unknown key")
            QVERIFY(Run(fixtures + "sign-with-openssl.sh",
                        {tree, fixtures + "other-signing-key.pem", "1",
                         QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)}));
        else
            QVERIFY(QFile::remove(tree + "/Win/Kestrel.zip") && QFile::copy(tree + "/Win/Orbis.zip", tree + "/Win/Kestrel.zip"));
        QCOMPARE(QProcess::execute("chmod", {"-R", "a+rX", tree}), 0);
        const ProgramRun run = StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl());
        QVERIFY(m_server.WriteTree() && m_server.Sign());
        QCOMPARE(QProcess::execute("chmod", {"-R", "a+rX", tree}), 0);
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == exitCode, qPrintable(described));
        QVERIFY2(run.err.contains(line), qPrintable(described));
        QVERIFY(!QFileInfo::exists(prefix + "/drive_c/Solvane/Kestrel.exe"));
        if (exitCode == 2)
            QVERIFY(!QFileInfo::exists(prefix + "/drive_c/Solvane"));
    }

    // A person's Default installation through the wizard, then its uninstallation, each page
    // saved in the build folder (tests/wine-e2e-shots-UID, the running user's) and read back.
    // The driver installers broadcast to every window while the hidden wizard waits for them.
    void wizardInstallAndUninstall()
    {
        const QString prefix = m_work + "/wizard";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString drive = prefix + "/drive_c";
        QVERIFY(QDir().mkpath(drive + "/Downloads") && QFile::copy(m_program, drive + "/Downloads/setup_win_solvane.exe"));
        const QString shots = m_binary + "/tests/wine-e2e-shots-" + QString::number(getuid());
        QVERIFY(QDir(shots).removeRecursively());
        QProcessEnvironment env = WineEnvironment(prefix, "root");
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        const QString walk = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/win/wine_wizard.sh";
        QByteArray out;
        QVERIFY2(Run(walk, {"install", shots + "/install", "C:\\Downloads\\setup_win_solvane.exe"}, &out, env),
                 out.constData());
        QCOMPARE(Tree(drive + "/vx-proof"), (QStringList{"loopMIDISetup.exe.txt", "usb dmx drivers.exe.txt"}));
        QVERIFY(QFileInfo(drive + "/Solvane/Kestrel.exe").isFile());
        QCOMPARE(ProbeLink(prefix, "root", "C:\\users\\Public\\Desktop\\Kestrel.lnk"),
                 QString("C:\\Solvane\\Kestrel.exe\r\nC:\\Solvane\\Kestrel.exe\r\n11\r\n"));

        QVERIFY2(Run(walk, {"uninstall", shots + "/uninstall", "C:\\Downloads\\setup_win_solvane.exe"}, &out, env),
                 out.constData());
        // Everything the receipts listed is gone, the common data too.
        QCOMPARE(Tree(drive + "/Solvane"), QStringList());
        QCOMPARE(ProbeLink(prefix, "root", "C:\\users\\Public\\Desktop\\Kestrel.lnk"), QString("(unreadable)"));
        QVERIFY(!RegistryValues(Export(prefix, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"))
                     .contains("hkey_local_machine\\software\\classes\\kestrel.vx2\\shell\\open\\command"));
        // Wine's reg export fails for a key that is gone.
        QCOMPARE(Export(prefix, "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Solvane"),
                 QByteArray("(missing)"));
    }

    // An update while a running program holds Qt/Qt5Core.dll open. One that lets nobody rename
    // it: the Qt package is not swapped in, and the installed one stays whole, each of its files;
    // the closing text says which version was kept. One that lets it be renamed (as Windows does
    // with a loaded library): the old file moves aside and Windows is asked to delete it at the
    // next start, the whole new package is in place, and the run ends with 3010 (Wine passes
    // its low byte, 194, to Linux).
    void updateWhileALibraryIsInUse_data()
    {
        QTest::addColumn<QString>("hold");

        QTest::newRow("not renamable") << "hold";
        QTest::newRow("renamable") << "hold-renamable";
    }

    void updateWhileALibraryIsInUse()
    {
        QFETCH(QString, hold);
        const QString prefix = m_work + "/in-use-" + hold;
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString drive = prefix + "/drive_c";
        QCOMPARE(StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl()).exitCode, 0);
        const QStringList installed = Tree(drive + "/Solvane/Qt");
        QVERIFY(installed.contains("Qt5Core.dll") && installed.contains("platforms/qwindows.dll"));
        QMap<QString, QByteArray> before;
        for (const QString &file : installed)
            before.insert(file, ReadAll(drive + "/Solvane/Qt/" + file));
        QVERIFY(WriteZipFixture(m_server.TreeDir() + "/Win/Qt.zip",
                                {{"Qt/Qt5Core.dll", "new core"}, {"Qt/platforms/qwindows.dll", "new plugin"}})
                && m_server.Sign());
        QProcess holder;
        holder.setProcessEnvironment(WineEnvironment(prefix, "root"));
        holder.start(Wine, {"C:\\wine_probe.exe", hold, "C:\\Solvane\\Qt\\Qt5Core.dll"});
        QVERIFY(holder.waitForReadyRead(120000));
        QCOMPARE(holder.readLine(), QByteArray("held\r\n"));
        const ProgramRun run = StartProgram(prefix, "root", {"Kestrel", "--report", "C:\\report.json"}, m_server.SetupUrl());
        // Read while the holder keeps this Wine "booted": a new start of the prefix carries the
        // pending renames out and clears the value, as a restart does.
        QByteArray pending;
        Run(Wine, {"reg", "query", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager", "/v",
                   "PendingFileRenameOperations"}, &pending, WineEnvironment(prefix, "root"));
        holder.kill();
        holder.waitForFinished();
        QVERIFY(m_server.WriteTree() && m_server.Sign());
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        const QJsonObject report = QJsonDocument::fromJson(ReadAll(drive + "/report.json")).object();
        if (hold == "hold") {
            QVERIFY2(run.exitCode == 4 && run.out.contains("\r\nQt.zip"), qPrintable(described));
            QVERIFY2((run.out + run.err).contains("C:/Solvane/Qt/Qt5Core.dll, in use by "), qPrintable(described));
            QCOMPARE(report.value("restart_required").toBool(), false);
            QVERIFY2(!pending.contains("Qt5Core.dll"), pending.constData());
            QCOMPARE(Tree(drive + "/Solvane/Qt"), installed);
            for (auto file = before.begin(); file != before.end(); ++file)
                QVERIFY2(ReadAll(drive + "/Solvane/Qt/" + file.key()) == file.value(), qPrintable(file.key()));
            return;
        }
        QVERIFY2(run.exitCode == 194, qPrintable(described));
        QVERIFY2(run.err.contains("C:/Solvane/Qt/Qt5Core.dll is in use by "), qPrintable(described));
        QCOMPARE(report.value("exit_code"), QJsonValue(3010));
        QCOMPARE(report.value("restart_required"), QJsonValue(true));
        QCOMPARE(Tree(drive + "/Solvane/Qt"), (QStringList{"Qt5Core.dll", "platforms/", "platforms/qwindows.dll"}));
        QCOMPARE(ReadAll(drive + "/Solvane/Qt/Qt5Core.dll"), QByteArray("new core"));
        QCOMPARE(ReadAll(drive + "/Solvane/Qt/platforms/qwindows.dll"), QByteArray("new plugin"));
        // The old file waits in the staging folder beside the install folder, named in the
        // pending-rename value for deletion (an empty target) at the next start.
        const QRegularExpression aside("C:\\\\(\\.VxSetupStage-[^\\\\]+)\\\\Qt\\.zip\\.backup\\\\Qt\\\\Qt5Core\\.dll");
        const QRegularExpressionMatch match = aside.match(QString::fromUtf8(pending));
        QVERIFY2(match.hasMatch(), pending.constData());
        QCOMPARE(ReadAll(drive + "/" + match.captured(1) + "/Qt.zip.backup/Qt/Qt5Core.dll"), before.value("Qt5Core.dll"));
    }

    // Standard error is UTF-8, as standard output is: a refused word with an accent comes back
    // as it was typed (Windows hands it over in the ANSI code page).
    void standardErrorInUtf8()
    {
        QProcess program;
        program.setProcessEnvironment(WineEnvironment(m_work + "/pristine", "root"));
        program.start(Wine, {m_program, QString::fromUtf8("Kestr\u00e9l")});
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitCode(), 2);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.startsWith("unknown argument 'Kestr\xc3\xa9l'; did you mean Kestrel?"), err.toHex(' ').constData());
    }

    // How a driver installer ends, with the arguments the server's signed list gives it: "done,
    // restart needed" ends the run with 3010 (the report says so; Wine passes only the low byte,
    // 194, to Linux), one that never ends is stopped at the time limit and listed.
    void driverInstallerEnds_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("processExit");
        QTest::addColumn<int>("reportedExit");
        QTest::addColumn<QString>("said");  // on standard output or error
        QTest::newRow("restart needed") << QByteArray("--exit 3010 \"C:\\Program Files\\Vx\"") << QStringList()
                                        << 3010 % 256 << 3010 << "Restart Windows to finish.\r\n";
        QTest::newRow("never ends") << QByteArray("--never-end") << QStringList{"--driver-timeout", "5"} << 4 << 4
                                    << "C:/Solvane/" + UsbDriver + ": stopped, it had not ended after 5 seconds\r\n";
    }

    void driverInstallerEnds()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QStringList, options);
        QFETCH(int, processExit);
        QFETCH(int, reportedExit);
        QFETCH(QString, said);
        const QString prefix = m_work + "/driver-" + QString(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString list = m_server.TreeDir() + "/Win/Installers.ini";
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("usb dmx drivers.exe=" + arguments + "\r\n") > 0);
        file.close();
        QVERIFY2(m_server.Sign(), qPrintable(m_server.Error()));
        const ProgramRun run = StartProgram(prefix, "root", QStringList{"Kestrel", "--report", "C:\\report.json"} + options,
                                            m_server.SetupUrl());
        QVERIFY(QFile::remove(list) && m_server.Sign());
        const QString described = QString("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
        QVERIFY2(run.exitCode == processExit, qPrintable(described));
        QVERIFY2((run.out + run.err).contains(said), qPrintable(described));
        const QJsonObject report = QJsonDocument::fromJson(ReadAll(prefix + "/drive_c/report.json")).object();
        QCOMPARE(report.value("exit_code"), QJsonValue(reportedExit));
        QCOMPARE(report.value("restart_required").toBool(), reportedExit == 3010);
        const QByteArray line = ReadAll(prefix + "/drive_c/vx-proof/usb dmx drivers.exe.args.txt");
        const QString commandLine = QString::fromUtf16(reinterpret_cast<const char16_t *>(line.constData()), line.size() / 2);
        QVERIFY2(commandLine.endsWith("\\Installers\\Drivers\\usb dmx drivers.exe\" " + QString::fromUtf8(arguments)),
                 qPrintable(commandLine));
    }

    // Libraries planted beside the program in its Downloads folder under the names of the system
    // libraries it uses that are not KnownDLLs are never loaded, though Wine is told to prefer
    // a DLL found on the search path to its own and the run calls them (WinVerifyTrust for the
    // driver installer, the certificate store for HTTPS): only System32 is searched. A program
    // that does not restrict its search (the probe) loads the planted version.dll. version.dll
    // itself cannot be tried on the program: Wine's own user32 imports it before any code of a
    // program runs (Windows' user32 does not).
    void plantedLibrariesNotLoaded()
    {
        const QString prefix = m_work + "/planted-dll";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        QVERIFY(ServeDrivers("signed"));
        const QString folder = prefix + "/drive_c/Downloads";
        const QStringList planted = {"bcrypt", "crypt32", "dwmapi", "iphlpapi", "netapi32", "userenv",
                                     "uxtheme", "winmm", "wintrust", "wtsapi32", "version"};
        QVERIFY(QDir().mkpath(folder) && QFile::copy(m_program, folder + "/setup_win_solvane.exe")
                && QFile::copy(m_tools + "/wine_probe.exe", folder + "/wine_probe.exe"));
        for (const QString &dll : planted)
            QVERIFY(QFile::copy(m_tools + "/version.dll", folder + "/" + dll + ".dll"));
        QProcessEnvironment env = WineEnvironment(prefix, "root");
        env.insert("WINEDLLOVERRIDES", "winemenubuilder.exe=d;" + planted.join(',') + "=n,b");
        const QString proofs = prefix + "/drive_c/vx-proof";
        QByteArray out;
        QVERIFY(Run(Wine, {"C:\\Downloads\\wine_probe.exe", "version", "C:\\Downloads\\wine_probe.exe"}, &out, env));
        QVERIFY2(Tree(proofs).contains("version.dll.txt"), qPrintable(Tree(proofs).join(", ")));
        QVERIFY(QDir(proofs).removeRecursively());

        env.insert("VXSETUP_SERVER_URL", m_https->BaseUrl() + "Setup_install/");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        program.start(Wine, {"C:\\Downloads\\setup_win_solvane.exe", "Kestrel"});
        QVERIFY(program.waitForFinished(600000));
        const QString said = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
        QVERIFY2(program.exitCode() == 0, qPrintable(said));
        QFile::remove(proofs + "/version.dll.txt");  // Wine's user32 loaded it (see above)
        QCOMPARE(Tree(proofs), QStringList{"usb dmx drivers.exe.txt"});
    }

    // Windows set to 144 dots per inch (150 %) on a 1280x800 screen: the toolkit scales by 1.5,
    // not by 2 (its default rounding would make it 2 and show a screen of 640x400), and the window
    // with its frame stays on the screen. The run log says what the window met. Wine's virtual
    // desktop draws the frame itself, so the X window is the window's outer rectangle.
    void highDpiScreen()
    {
        const QString prefix = m_work + "/high-dpi";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        const QString drive = prefix + "/drive_c";
        QVERIFY(QDir().mkpath(drive + "/Downloads") && QFile::copy(m_program, drive + "/Downloads/setup_win_solvane.exe"));
        QProcessEnvironment env = WineEnvironment(prefix, "root");
        QVERIFY(Run(Wine, {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"},
                    nullptr, env));
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(Wine, {"explorer", "/desktop=high-dpi,1280x800", "C:\\Downloads\\setup_win_solvane.exe", "--log",
                             "C:\\run.log"});
        const QString window = AwaitWindow("^Install Tool$", env);
        QVERIFY(!window.isEmpty());
        QByteArray shell;
        QVERIFY(Run("xdotool", {"getwindowgeometry", "--shell", window}, &shell, env));
        QMap<QString, int> geometry;
        for (const QString &line : QString::fromLatin1(shell).split('\n', Qt::SkipEmptyParts))
            geometry.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        const QString shots = m_binary + "/tests/wine-e2e-shots-" + QString::number(getuid());
        QVERIFY(QDir().mkpath(shots));
        Run("import", {"-window", "root", shots + "/high-dpi.png"}, nullptr, env);
        QVERIFY(Run("xdotool", {"windowfocus", "--sync", window, "key", "--window", window, "Escape"}, nullptr, env));
        QVERIFY(program.waitForFinished(120000));

        const QString log = QString::fromUtf8(ReadAll(drive + "/run.log"));
        QVERIFY2(QRegularExpression("  Window: \\d+x\\d+ on a screen of 853x533 at 144 dpi, scale 1\\.5\n").match(log).hasMatch(),
                 qPrintable(log));
        const QString described = QString::fromLatin1(shell);
        QVERIFY2(geometry.value("X", -1) >= 0 && geometry.value("Y", -1) >= 0, qPrintable(described));
        QVERIFY2(geometry.value("X") + geometry.value("WIDTH") <= 1280, qPrintable(described));
        QVERIFY2(geometry.value("Y") + geometry.value("HEIGHT") <= 800, qPrintable(described));
    }

    // The uninstall entry as Apps & features and deployment tools read it, for an install
    // folder with a space: Wine's uninstaller starts the installed program, never a planted
    // C:\Apps\Vx.exe (what an unquoted path would start), and the quiet uninstallation works
    // without the server.
    void uninstallEntry()
    {
        const QString prefix = m_work + "/entry";
        QVERIFY(CopyPrefix(m_work + "/pristine", prefix));
        // The setup program that the entry starts is this Windows program.
        ZipFixtureEntry setup;
        setup.name = "Setup.exe";
        setup.content = ReadAll(m_program);
        QVERIFY(WriteZipFixture(m_server.TreeDir() + "/Win/Setup.zip", {setup}));
        QVERIFY(ServeDrivers("signed"));
        const QString drive = prefix + "/drive_c";
        QVERIFY(QDir().mkpath(drive + "/Apps") && QFile::copy(m_tools + "/sample_driver.exe", drive + "/Apps/Vx.exe"));
        QProcessEnvironment env = WineEnvironment(prefix, "root");
        env.insert("VXSETUP_SERVER_URL", m_server.SetupUrl());
        const auto install = [&]() {
            // The install log names the folder, as an earlier installation into it would.
            return Run(Wine, {"reg", "add", "HKLM\\SOFTWARE\\Classes\\Solvane", "/ve", "/d", "C:/Apps/Vx Suite", "/f"},
                       nullptr, env)
                   && StartProgram(prefix, "root", {"Kestrel"}, m_server.SetupUrl()).exitCode == 0;
        };
        QVERIFY(install());
        QVERIFY(QFileInfo(drive + "/Apps/Vx Suite/setup_win_solvane.exe").isFile());
        const QString key = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Solvane";
        QByteArray query;
        QVERIFY(Run(Wine, {"reg", "query", key}, &query, env));
        QStringList values;
        for (const QString &line : QString::fromUtf8(query).remove('\r').split('\n', Qt::SkipEmptyParts).filter("    "))
            if (!line.simplified().startsWith("EstimatedSize "))
                values << line.simplified();
        values.sort();
        QCOMPARE(values, (QStringList{
                             "DisplayIcon REG_SZ C:\\Apps\\Vx Suite\\setup_win_solvane.exe,0",
                             "DisplayName REG_SZ Solvane",
                             "DisplayVersion REG_SZ 3.2",
                             "InstallDir REG_SZ C:\\Apps\\Vx Suite",
                             "InstallLocation REG_SZ C:\\Apps\\Vx Suite",
                             "NoModify REG_DWORD 0x1",
                             "NoRepair REG_DWORD 0x1",
                             "Publisher REG_SZ Solvane",
                             "QuietUninstallString REG_SZ \"C:\\Apps\\Vx Suite\\setup_win_solvane.exe\" --uninstall --quiet",
                             "UninstallDirectory REG_SZ C:\\Apps\\Vx Suite",
                             "UninstallString REG_SZ \"C:\\Apps\\Vx Suite\\setup_win_solvane.exe\" --uninstall",
                         }));
        QVERIFY2(QRegularExpression("EstimatedSize\\s+REG_DWORD\\s+0x[1-9a-f]").match(QString::fromUtf8(query)).hasMatch(),
                 query.constData());

        const QString shots = m_binary + "/tests/wine-e2e-shots-" + QString::number(getuid());
        const QString walk = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/win/wine_wizard.sh";
        QByteArray out;
        QVERIFY2(Run(walk, {"entry", shots + "/entry", "Solvane"}, &out, env), out.constData());
        QVERIFY(!QFileInfo::exists(drive + "/vx-proof/Vx.exe.txt"));
        QVERIFY(!QFileInfo::exists(drive + "/Apps/Vx Suite/Kestrel.exe"));

        QVERIFY(install());
        QProcess quiet;
        QProcessEnvironment offline = env;
        offline.insert("VXSETUP_SERVER_URL", "http://127.0.0.1:1/");
        quiet.setProcessEnvironment(offline);
        quiet.start(Wine, {"C:\\Apps\\Vx Suite\\setup_win_solvane.exe", "--uninstall", "--quiet"});
        QVERIFY(quiet.waitForFinished(300000));
        const QString said = QString::fromUtf8(quiet.readAllStandardOutput());
        QVERIFY2(quiet.exitCode() == 0, qPrintable(said + QString::fromUtf8(quiet.readAllStandardError())));
        QCOMPARE(said, QString("Uninstallation...\r\nSuccessfull\r\n"));
        QCOMPARE(Tree(drive + "/Apps/Vx Suite"), QStringList());
        QVERIFY(!Run(Wine, {"reg", "query", key}, nullptr, env));
        QVERIFY(QFileInfo(drive + "/Apps/Vx.exe").isFile() && !QFileInfo::exists(drive + "/vx-proof/Vx.exe.txt"));
        QVERIFY2(m_server.WriteTree(), qPrintable(m_server.Error()));
    }
};

QTEST_GUILESS_MAIN(TestWineE2e)
#include "tst_wine_e2e.moc"
