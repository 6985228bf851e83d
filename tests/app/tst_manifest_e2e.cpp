// The real program against nginx serving the signed sample tree, the Windows flow on its
// stand-in (VXSETUP_PLATFORM=windows), one thing altered per row: what it refuses, how it ends,
// and that nothing unverified is installed. The program of the build trusts the repository's
// test key; setup_win_solvane_nokeys is the same program built without keys.
#include "common/SampleServer.h"
#include "common/StandInRun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestManifestE2e : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    QTemporaryDir m_work;  // tmp/ (TMPDIR), cwd/ (working folder), a Windows root per row
    int m_roots = 0;

    static QString Fixture(const QString &name)
    {
        return qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/" + name;
    }

    QString Tree() const { return m_server.TreeDir(); }

    // Serials of manifests the openssl command signs: seconds since 1970, as the tool signs them,
    // from the time the test started (an installer refuses one more than a day ahead of its clock).
    const qint64 m_startedAt = QDateTime::currentSecsSinceEpoch();
    QString Serial(int later) const { return QString::number(m_startedAt + later); }

    StandInRun Start(const QString &program, const QStringList &args, const QString &root,
                     const QString &url = QString())
    {
        return RunOnWindowsStandIn(program, args, url.isEmpty() ? m_server.SetupUrl() : url, root, m_work.path());
    }

    // A fresh Windows root whose stand-in counts the shipped driver installer as signed.
    QString NewRoot()
    {
        const QString root = m_work.path() + QString("/root-%1").arg(m_roots++);
        return MakeRootTrustingDrivers(root, Tree() + "/Win/Drivers.zip") ? root : QString();
    }

    bool SignWithOpenssl(const QString &key, const QString &serial, const QString &expires,
                         const QString &channel = "stable")
    {
        return QProcess::execute(Fixture("sign-with-openssl.sh"), {Tree(), Fixture(key), serial, expires, channel}) == 0;
    }

    bool Copy(const QString &from, const QString &to)
    {
        QFile::remove(Tree() + "/" + to);
        return QFile::copy(Tree() + "/" + from, Tree() + "/" + to);
    }

    bool Append(const QString &path, const QByteArray &bytes)
    {
        QFile file(Tree() + "/" + path);
        return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
    }

    // The tree as the row wants it served; false when that could not be made.
    bool Alter(const QString &change)
    {
        const QString future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        if (change == "none")
            return true;
        if (change == "signed by openssl")
            return SignWithOpenssl("test-signing-key.pem", Serial(0), future);
        if (change == "another valid ZIP")
            return Copy("Win/Orbis.zip", "Win/Kestrel.zip");
        if (change == "the Linux package")
            return Copy("Lin/Kestrel.zip", "Win/Kestrel.zip");
        if (change == "one byte changed") {
            QFile file(Tree() + "/Win/Kestrel.zip");
            if (!file.open(QIODevice::ReadWrite) || !file.seek(40))
                return false;
            const char byte = file.read(1)[0];
            return file.seek(40) && file.write(QByteArray(1, char(byte ^ 1))) == 1;
        }
        if (change == "one byte longer")
            return Append("Win/Qt.zip", "x");
        if (change == "without end")  // 64 GiB of zeros for nginx to send (a sparse file)
            return QFile::resize(Tree() + "/Win/Kestrel.zip", qint64(64) << 30);
        if (change == "unlisted") {  // listed without it, then put back
            return QFile::rename(Tree() + "/Win/Kestrel.zip", m_work.path() + "/Kestrel.zip")
                   && SignWithOpenssl("test-signing-key.pem", Serial(0), future)
                   && QFile::rename(m_work.path() + "/Kestrel.zip", Tree() + "/Win/Kestrel.zip");
        }
        if (change == "another key")
            return SignWithOpenssl("other-signing-key.pem", Serial(0), future);
        if (change == "a changed line") {
            QFile file(Tree() + "/Manifest.txt");
            if (!file.open(QIODevice::ReadWrite))
                return false;
            QByteArray text = file.readAll();
            const int at = text.indexOf(" Win/Kestrel.zip\n");
            const QByteArray copyOfOrbis = text.mid(text.lastIndexOf('\n', text.indexOf(" Win/Orbis.zip\n")) + 1, 64);
            text.replace(text.lastIndexOf('\n', at) + 1, 64, copyOfOrbis);
            return Copy("Win/Orbis.zip", "Win/Kestrel.zip") && file.seek(0) && file.write(text) == text.size();
        }
        if (change == "expired")
            return SignWithOpenssl("test-signing-key.pem", Serial(0), "2026-01-02T03:04:05Z");
        if (change == "a beta tree")
            return SignWithOpenssl("test-signing-key.pem", Serial(0), future, "beta");
        if (change == "no manifest")
            return QFile::remove(Tree() + "/Manifest.txt") && QFile::remove(Tree() + "/Manifest.txt.sig");
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
        QVERIFY(QDir().mkpath(m_work.path() + "/tmp") && QDir().mkpath(m_work.path() + "/cwd"));
    }

    void cleanupTestCase()
    {
        QCOMPARE(QDir(m_work.path() + "/tmp").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void init() { QVERIFY(m_server.WriteTree()); }

    void table_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");    // on standard error
        QTest::addColumn<QString>("absent");  // below C:/Solvane; "" for the whole folder
        const QString keys = "setup_win_solvane";
        const QString kestrelMissing = "\n\nWARNING - Missing files :\n\nKestrel.zip\n";
        QTest::newRow("signed by the project's tool") << keys << "none" << 0
                                                      << "Verified: every item installed matched the server's signed manifest (serial 1)\n"
                                                      << "Orbis.exe";
        QTest::newRow("signed by the openssl command")
            << keys << "signed by openssl" << 0
            << "Verified: every item installed matched the server's signed manifest (serial " + Serial(0) + ")\n"
            << "Orbis.exe";
        QTest::newRow("a package replaced by another valid ZIP")
            << keys << "another valid ZIP" << 4 << "Kestrel.zip: 168 bytes, not the 174 the server's manifest lists\n"
            << "Orbis.exe";
        QTest::newRow("the Linux package in place of the Windows one")
            << keys << "the Linux package" << 4 << "Kestrel.zip: longer than the 174 bytes the server's manifest lists\n"
            << "Kestrel";
        QTest::newRow("one byte changed") << keys << "one byte changed" << 4
                                          << "Kestrel.zip: its SHA-256 differs from the server's manifest\n"
                                          << "Kestrel.exe";
        QTest::newRow("a package one byte longer")
            << keys << "one byte longer" << 4 << "Qt.zip: longer than the 304 bytes the server's manifest lists\n"
            << "Qt/Qt5Core.dll";
        QTest::newRow("a package that never ends")
            << keys << "without end" << 4 << "Kestrel.zip: longer than the 174 bytes the server's manifest lists\n"
            << "Kestrel.exe";
        QTest::newRow("an item the manifest does not list")
            << keys << "unlisted" << 4 << "Kestrel.zip: not listed in the server's manifest\n" << "Kestrel.exe";
        QTest::newRow("signed by another key") << keys << "another key" << 2
                                               << "Start-up failed: the server's manifest is signed by an unknown key (key id 2bd235bcfcc03150)\n"
                                               << "";
        QTest::newRow("a changed line, the old signature")
            << keys << "a changed line" << 2 << "Start-up failed: the server's manifest does not match its signature\n"
            << "";
        QTest::newRow("expired") << keys << "expired" << 2
                                 << "Start-up failed: the server's manifest expired on 2026-01-02 03:04 UTC\n" << "";
        QTest::newRow("a beta tree at the stable URL")
            << keys << "a beta tree" << 2
            << "Start-up failed: the server's manifest is for the channel \"beta\"; this installer takes \"stable\" only\n"
            << "";
        QTest::newRow("no manifest, keys built in")
            << keys << "no manifest" << 2 << "Start-up failed: the server's manifest is missing\n" << "";
        QTest::newRow("no manifest, no keys")
            << "setup_win_solvane_nokeys" << "no manifest" << 0
            << "Unsigned server: nothing fetched is verified (this installer was built without trust keys)\n"
            << "Orbis.exe";
    }

    void table()
    {
        QFETCH(QString, program);
        QFETCH(QString, change);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(QString, absent);
        QVERIFY(Alter(change));
        const QString root = NewRoot();
        QVERIFY(!root.isEmpty());
        const StandInRun run = Start(program, {"Kestrel"}, root);
        QVERIFY2(run.err.contains(line), qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
        // The run log says it as well, with its time in front.
        QFile log(root + "/C/ProgramData/vxsetup/solvane.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(QString(line).remove('\n')), qPrintable(logged));
        if (exitCode == 2) {
            QCOMPARE(run.out, QString());
            QVERIFY(!QFileInfo::exists(root + "/C/Solvane"));  // only the run log was written
            QVERIFY(!QFileInfo::exists(root + "/registry.reg"));
            return;
        }
        QVERIFY2(!QFileInfo::exists(root + "/C/Solvane/" + absent), qPrintable(absent));
        QVERIFY(QFileInfo::exists(root + "/C/Solvane/CorvinTool.exe"));
        const QString missing = QString(QTest::currentDataTag()).contains("longer") ? "Qt.zip" : "Kestrel.zip";
        QCOMPARE(run.out.contains("WARNING - Missing files :\n\n" + missing + "\n"), exitCode == 4);
    }

    // An older manifest served after a newer one was installed (a frozen mirror, a replay),
    // through the address used then or another spelling of it: the serial accepted is kept
    // beside the receipts, per brand and channel, and the older one refused.
    void olderSerialAfterNewer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("the same address") << "127.0.0.1";
        QTest::newRow("another spelling of it") << "localhost";
    }

    void olderSerialAfterNewer()
    {
        QFETCH(QString, host);
        const QString future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        const QString root = NewRoot();
        QVERIFY(SignWithOpenssl("test-signing-key.pem", Serial(5), future));
        QCOMPARE(Start("setup_win_solvane", {"Kestrel"}, root).exitCode, 0);
        QFile mark(root + "/C/ProgramData/vxsetup/solvane.stable.mark");
        QVERIFY(mark.open(QIODevice::ReadOnly));
        QCOMPARE(mark.readAll(), "vxsetup-mark 1\nkey 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913 "
                                     + Serial(5).toLatin1() + "\n");
        QVERIFY(SignWithOpenssl("test-signing-key.pem", Serial(4), future));
        const QString url = QString(m_server.SetupUrl()).replace("127.0.0.1", host);
        const StandInRun older = Start("setup_win_solvane", {"Kestrel"}, root, url);
        QCOMPARE(older.exitCode, 2);
        QVERIFY2(older.err.contains("Start-up failed: the server's manifest is older than the one already installed "
                                    "(serial " + Serial(4) + " < " + Serial(5) + ")\n"),
                 qPrintable(older.err));
        QVERIFY(SignWithOpenssl("test-signing-key.pem", Serial(5), future));
        QCOMPARE(Start("setup_win_solvane", {"Kestrel"}, root, url).exitCode, 0);  // the same one again
    }

    // A mark that cannot be read does not count as no mark: nothing is taken from the server.
    void damagedMarkFailsClosed()
    {
        const QString root = NewRoot();
        QVERIFY(QDir().mkpath(root + "/C/ProgramData/vxsetup"));
        QFile mark(root + "/C/ProgramData/vxsetup/solvane.stable.mark");
        QVERIFY(mark.open(QIODevice::WriteOnly) && mark.write("vxsetup-mark 1\nserial 17x\n") > 0);
        mark.close();
        const StandInRun run = Start("setup_win_solvane", {"Kestrel"}, root);
        QVERIFY2(run.err.contains("Start-up failed: the high-water mark " + root + "/C/ProgramData/vxsetup/solvane."
                                  "stable.mark is damaged (it is not \"vxsetup-mark 1\" and its key and serial lines); "
                                  "no manifest is taken until an administrator repairs or removes it\n"),
                 qPrintable(run.err));
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!QFileInfo::exists(root + "/C/Solvane"));
    }

    // Appends a key list to the served chain (Keys.txt), made by the openssl command; lines and
    // keys as sign-keylist-with-openssl.sh takes them.
    bool AddKeyList(int version, const QString &lines, const QStringList &rootKeys)
    {
        QStringList args = {Tree() + "/Keys.txt", QString::number(version), "1", lines};
        for (const QString &key : rootKeys)
            args << Fixture(key);
        return QProcess::execute(Fixture("sign-keylist-with-openssl.sh"), args) == 0
               && QFile::setPermissions(Tree() + "/Keys.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }

    // One run on a fresh root against a key list and a manifest as a mirror or a thief of keys
    // would serve them. The program's root key is the test signing key.
    void keyListAttacks_data()
    {
        QTest::addColumn<QString>("chainRoot");  // the private key that signs the key list
        QTest::addColumn<QString>("signer");     // the private key that signs the manifest
        QTest::addColumn<QString>("listExpiry");  // the list's expires line; empty: 30 days ahead
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        const QString verified = "Verified: every item installed matched the server's signed manifest (serial %1)\n";
        QTest::newRow("a key the key list names") << "test-signing-key.pem" << "other-signing-key.pem" << "" << 0
                                                  << QString(verified).arg(Serial(0));
        QTest::newRow("a key list that expired (a frozen mirror)")
            << "test-signing-key.pem" << "other-signing-key.pem" << "expires 2026-12-01T00:00:00Z\n" << 2
            << "Start-up failed: the server's key list (version 1) expired on 2026-12-01 00:00 UTC\n";
        QTest::newRow("the root signs the manifest itself")
            << "test-signing-key.pem" << "test-signing-key.pem" << "" << 2
            << "Start-up failed: the server's manifest is signed by a key the server's key list (version 1) does not "
               "name (key id 1601fe2888266282)\n";
        QTest::newRow("a key list another root signed")
            << "root-a.pem" << "other-signing-key.pem" << "" << 2
            << "Start-up failed: the server's key list is not signed by its root keys (list 1 of the chain: 0 of the "
               "1 signatures it needs)\n";
    }

    void keyListAttacks()
    {
        QFETCH(QString, chainRoot);
        QFETCH(QString, signer);
        QFETCH(QString, listExpiry);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QString future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        QVERIFY(AddKeyList(1, listExpiry + "root KEY:root-a\nsign KEY:other-signing-key 2099-01-01T00:00:00Z",
                           {chainRoot}));
        QVERIFY(SignWithOpenssl(signer, Serial(0), future));
        const QString root = NewRoot();
        const StandInRun run = Start("setup_win_solvane", {"Kestrel"}, root);
        QVERIFY2(run.err.contains(line), qPrintable(run.err));
        QCOMPARE(run.exitCode, exitCode);
    }

    // The day a signing key leaks: the thief serves a package of its own under a manifest with
    // the highest serial installers take, and it installs; the vendor revokes the key and names
    // a new one in the next key list (signed by the root the first one named), signs the fix
    // with it, and the fix installs although its serial is below the thief's. The thief's
    // manifest is refused after that, with the new key list and with the old one alone.
    void leakedKeyDrill()
    {
        const QString future = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
        const QString root = NewRoot();
        QVERIFY(AddKeyList(1, "root KEY:root-a\nsign KEY:other-signing-key 2099-01-01T00:00:00Z",
                           {"test-signing-key.pem"}));
        QVERIFY(SignWithOpenssl("other-signing-key.pem", Serial(0), future));
        QCOMPARE(Start("setup_win_solvane", {"Kestrel"}, root).exitCode, 0);
        // The theft.
        const QString stolenSerial = QString::number(QDateTime::currentSecsSinceEpoch() + 86000);
        QVERIFY(Copy("Win/Orbis.zip", "Win/Kestrel.zip"));
        QVERIFY(SignWithOpenssl("other-signing-key.pem", stolenSerial, future));
        const StandInRun stolen = Start("setup_win_solvane", {"Kestrel"}, root);
        QCOMPARE(stolen.exitCode, 0);
        QVERIFY(QFileInfo::exists(root + "/C/Solvane/Orbis.exe"));
        QVERIFY(QFile::copy(Tree() + "/Manifest.txt", m_work.path() + "/stolen.txt")
                && QFile::copy(Tree() + "/Manifest.txt.sig", m_work.path() + "/stolen.txt.sig")
                && QFile::copy(Tree() + "/Win/Kestrel.zip", m_work.path() + "/stolen.zip"));
        // The fix: revoke the stolen key, name a new one, sign the genuine package with it.
        QVERIFY(m_server.WriteTree());
        QVERIFY(AddKeyList(1, "root KEY:root-a\nsign KEY:other-signing-key 2099-01-01T00:00:00Z",
                           {"test-signing-key.pem"}));
        QVERIFY(QFile::copy(Tree() + "/Keys.txt", m_work.path() + "/chain-1.txt"));
        QVERIFY(AddKeyList(2, "root KEY:root-a\nsign KEY:new-signing-key 2099-01-01T00:00:00Z\n"
                              "revoked ID:other-signing-key",
                           {"root-a.pem"}));
        QVERIFY(SignWithOpenssl("new-signing-key.pem", Serial(20), future));
        const StandInRun fix = Start("setup_win_solvane", {"Kestrel"}, root);
        QVERIFY2(fix.err.contains("Verified: every item installed matched the server's signed manifest (serial "
                                  + Serial(20) + ")\n"),
                 qPrintable(fix.err));
        QCOMPARE(fix.exitCode, 0);
        QVERIFY(QFileInfo::exists(root + "/C/Solvane/Kestrel.exe"));
        QFile mark(root + "/C/ProgramData/vxsetup/solvane.stable.mark");
        QVERIFY(mark.open(QIODevice::ReadOnly));
        QCOMPARE(mark.readAll(), "vxsetup-mark 1\nkeylist 2\nkey 29785c1754d5ba89d83aed6e027684cf1db61ce198cd1b9205a0448b4964f417 "
                                     + Serial(20).toLatin1() + "\n");
        // The thief's manifest again, with the new chain and with the old one.
        QFile::remove(Tree() + "/Manifest.txt");
        QFile::remove(Tree() + "/Manifest.txt.sig");
        QVERIFY(QFile::copy(m_work.path() + "/stolen.txt", Tree() + "/Manifest.txt")
                && QFile::copy(m_work.path() + "/stolen.txt.sig", Tree() + "/Manifest.txt.sig")
                && Copy("Win/Orbis.zip", "Win/Kestrel.zip"));
        const StandInRun revoked = Start("setup_win_solvane", {"Kestrel"}, root);
        QVERIFY2(revoked.err.contains("Start-up failed: the server's manifest is signed by a revoked key (key id "
                                      "2bd235bcfcc03150, revoked in key list version 2)\n"),
                 qPrintable(revoked.err));
        QCOMPARE(revoked.exitCode, 2);
        QFile::remove(Tree() + "/Keys.txt");
        QVERIFY(QFile::copy(m_work.path() + "/chain-1.txt", Tree() + "/Keys.txt"));
        const StandInRun older = Start("setup_win_solvane", {"Kestrel"}, root);
        QVERIFY2(older.err.contains("Start-up failed: the server's key list is older than the one already seen "
                                    "(version 1 < 2)\n"),
                 qPrintable(older.err));
        QCOMPARE(older.exitCode, 2);
        QVERIFY(QFileInfo::exists(root + "/C/Solvane/Kestrel.exe"));
    }

    // A local file that stands in for a download must be the listed one too.
    void localFileChecked()
    {
        QVERIFY(QFile::copy(Tree() + "/Win/Orbis.zip", m_work.path() + "/cwd/Kestrel.zip"));
        const QString root = NewRoot();
        const StandInRun run = Start("setup_win_solvane", {"Kestrel"}, root);
        QFile::remove(m_work.path() + "/cwd/Kestrel.zip");
        QVERIFY2(run.err.contains("Ignoring the local file " + m_work.path()
                                  + "/cwd/Kestrel.zip (it differs from the server's manifest); downloading it instead\n"),
                 qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo::exists(root + "/C/Solvane/Kestrel.exe"));
        QVERIFY(!QFileInfo::exists(root + "/C/Solvane/Orbis.exe"));
    }
};

QTEST_GUILESS_MAIN(TestManifestE2e)
#include "tst_manifest_e2e.moc"
