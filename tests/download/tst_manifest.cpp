// The server's manifest as the installer takes it, made by the openssl command and sha256sum
// (tests/fixtures/manifest/sign-with-openssl.sh), never by the project's own signing code.
#include "download/CEd25519Key.h"
#include "download/CManifest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestManifest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    int m_trees = 0;

    static QString Fixture(const QString &name)
    {
        return qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/" + name;
    }

    static QString PublicKey(const QString &name)
    {
        QFile file(Fixture(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll()).split('\n').filter(QRegularExpression("^[^#]")).value(0);
    }

    static QDateTime Now() { return QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC); }  // 1797422400

    static long PeakKiB()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A small tree signed by the openssl command: "a.zip" ("alpha") and "Win/b.zip" ("beta").
    QString SignedTree(const QString &name, const QString &key, const QString &serial, const QString &expires,
                       const QString &channel = "stable")
    {
        const QString root = m_work.path() + "/" + name;
        QDir().mkpath(root + "/Win");
        QFile a(root + "/a.zip"), b(root + "/Win/b.zip");
        if (!a.open(QIODevice::WriteOnly) || a.write("alpha") != 5 || !b.open(QIODevice::WriteOnly)
            || b.write("beta") != 4)
            return QString();
        a.close();
        b.close();
        QProcess sign;
        sign.start(Fixture("sign-with-openssl.sh"), {root, Fixture(key), serial, expires, channel});
        if (!sign.waitForFinished() || sign.exitCode() != 0)
            return QString();
        return root;
    }

private slots:
    void load_data()
    {
        QTest::addColumn<QString>("key");        // the fixture's private key that signs
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QByteArray>("from");    // replaced in the text after signing
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QStringList>("trusted");  // the fixtures' public keys
        QTest::addColumn<qint64>("highest");     // the serial accepted before
        QTest::addColumn<QString>("reason");     // empty: taken
        const QString future = "2027-01-01T00:00:00Z";
        const QStringList test = {"test-signing-key.pub"};
        QTest::newRow("made by openssl: taken") << "test-signing-key.pem" << future << QByteArray() << QByteArray()
                                                << test << qint64(-1) << "";
        QTest::newRow("the same serial again: taken") << "test-signing-key.pem" << future << QByteArray()
                                                      << QByteArray() << test << qint64(7) << "";
        QTest::newRow("a second trusted key signs (rotation)")
            << "other-signing-key.pem" << future << QByteArray() << QByteArray()
            << QStringList{"test-signing-key.pub", "other-signing-key.pub"} << qint64(-1) << "";
        QTest::newRow("signed by another key") << "other-signing-key.pem" << future << QByteArray() << QByteArray()
                                               << test << qint64(-1)
                                               << "the server's manifest is signed by an unknown key (key id 2bd235bcfcc03150)";
        QTest::newRow("a changed line, the old signature")
            << "test-signing-key.pem" << future << QByteArray(" 5 a.zip") << QByteArray(" 5 A.zip") << test
            << qint64(-1) << "the server's manifest does not match its signature";
        QTest::newRow("another key id named, the old signature")
            << "other-signing-key.pem" << future << QByteArray("key ")
            << QByteArray("key 1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913\nchannel stable\nx") << test
            << qint64(-1) << "the server's manifest does not match its signature";
        QTest::newRow("expired") << "test-signing-key.pem" << "2020-03-01T08:30:00Z" << QByteArray() << QByteArray()
                                 << test << qint64(-1) << "the server's manifest expired on 2020-03-01 08:30 UTC";
        QTest::newRow("older than the one installed")
            << "test-signing-key.pem" << future << QByteArray() << QByteArray() << test << qint64(8)
            << "the server's manifest is older than the one already installed (serial 7 < 8)";
        QTest::newRow("a page instead of a manifest")
            << "test-signing-key.pem" << future << QByteArray("vxsetup-manifest 1") << QByteArray("<html>") << test
            << qint64(-1) << "the server's manifest is unusable: it does not start with \"vxsetup-manifest 1\"";
    }

    void load()
    {
        QFETCH(QString, key);
        QFETCH(QString, expires);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QStringList, trusted);
        QFETCH(qint64, highest);
        QFETCH(QString, reason);
        const QString root = SignedTree(QString("tree-%1").arg(m_trees++), key, "7", expires);
        QVERIFY(!root.isEmpty());
        QByteArray text = Read(root + "/Manifest.txt");
        if (!from.isEmpty()) {
            QVERIFY(text.contains(from));
            text.replace(from, to);
        }
        QStringList keys;
        for (const QString &name : trusted)
            keys << PublicKey(name);
        CManifest manifest;
        const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
        QCOMPARE(manifest.Load(text, Read(root + "/Manifest.txt.sig"), keys, "stable", now, highest), reason);
        QCOMPARE(manifest.IsLoaded(), reason.isEmpty());
        if (!reason.isEmpty())
            return;
        QCOMPARE(manifest.Serial(), qint64(7));
        const QString base = "http://127.0.0.1:1/Setup_install/";
        const CManifest::Entry *b = manifest.Find(base, base + "Win/b.zip");
        QVERIFY(b);
        QCOMPARE(b->size, qint64(4));
        QCOMPARE(b->sha256, QByteArray("f44e64e75f3948e9f73f8dfa94721c4ce8cbb4f265c4790c702b2d41cfbf2753"));
        // Bound to the whole path: the same name elsewhere is another, unlisted item.
        QVERIFY(!manifest.Find(base, base + "b.zip"));
        QVERIFY(!manifest.Find(base, base + "Lin/b.zip"));
    }

    // How long a manifest counts, how far its serial may lead and which installers it is for:
    // a frozen mirror serves a manifest that ends within 31 days (30, and a day for clocks), a
    // publisher's clock years ahead gives a serial the installer refuses, a beta tree served at
    // the stable URL is refused by its signed channel. The installer's clock stands at Now(), its
    // channel is "stable".
    void freshnessAndChannel_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("reason");
        QTest::newRow("valid for 31 days") << "1797422400" << "2027-01-16T12:00:00Z" << "stable" << "";
        QTest::newRow("valid for 31 days and a second")
            << "1797422400" << "2027-01-16T12:00:01Z" << "stable"
            << "the server's manifest is valid for too long (until 2027-01-16 12:00 UTC; at most 30 days are allowed)";
        QTest::newRow("valid for a century") << "1797422400" << "2126-12-16T12:00:00Z" << "stable"
                                             << "the server's manifest is valid for too long (until 2126-12-16 12:00 "
                                                "UTC; at most 30 days are allowed)";
        QTest::newRow("a serial a day ahead") << "1797508800" << "2027-01-01T00:00:00Z" << "stable" << "";
        QTest::newRow("a serial a day and a second ahead")
            << "1797508801" << "2027-01-01T00:00:00Z" << "stable"
            << "the server's manifest is from the future (serial 1797508801 is more than a day past this computer's "
               "clock, 2026-12-16 12:00 UTC)";
        QTest::newRow("a leaked key's fast-forward serial")
            << "999999999999999999" << "2027-01-01T00:00:00Z" << "stable"
            << "the server's manifest is from the future (serial 999999999999999999 is more than a day past this "
               "computer's clock, 2026-12-16 12:00 UTC)";
        QTest::newRow("a serial past 2^63") << "9223372036854775808" << "2027-01-01T00:00:00Z" << "stable"
                                            << "the server's manifest is unusable: line 2 is not \"serial NUMBER\"";
        QTest::newRow("a beta tree at the stable URL")
            << "1797422400" << "2027-01-01T00:00:00Z" << "beta"
            << "the server's manifest is for the channel \"beta\"; this installer takes \"stable\" only";
        QTest::newRow("a channel that only looks alike") << "1797422400" << "2027-01-01T00:00:00Z" << "Stable"
                                                         << "the server's manifest is unusable: line 5 is not \"channel NAME\"";
        QTest::newRow("no channel named") << "1797422400" << "2027-01-01T00:00:00Z" << ""
                                          << "the server's manifest is unusable: line 5 is not \"channel NAME\"";
    }

    void freshnessAndChannel()
    {
        QFETCH(QString, serial);
        QFETCH(QString, expires);
        QFETCH(QString, channel);
        QFETCH(QString, reason);
        const QString root =
            SignedTree(QString("tree-%1").arg(m_trees++), "test-signing-key.pem", serial, expires, channel);
        QVERIFY(!root.isEmpty());
        CManifest manifest;
        QCOMPARE(manifest.Load(Read(root + "/Manifest.txt"), Read(root + "/Manifest.txt.sig"),
                               {PublicKey("test-signing-key.pub")}, "stable", Now(), -1),
                 reason);
        QCOMPARE(manifest.IsLoaded(), reason.isEmpty());
    }

    // Lines a signed manifest may still not hold: the signature alone does not make them safe.
    void unusableLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reason");
        const QByteArray digest(64, 'a');
        QTest::newRow("a path that climbs") << digest + " 4 Win/../../etc/passwd"
                                            << "line 6: \"Win/../../etc/passwd\" is not a path below the base URL";
        QTest::newRow("an absolute path") << digest + " 4 /etc/passwd"
                                          << "line 6: \"/etc/passwd\" is not a path below the base URL";
        QTest::newRow("a size past 2^63") << digest + " 99999999999999999999 a.zip"
                                          << "line 6 is not \"SHA-256 SIZE PATH\"";
        QTest::newRow("an upper-case digest") << QByteArray(64, 'A') + " 4 a.zip" << "line 6 is not \"SHA-256 SIZE PATH\"";
        QTest::newRow("listed twice") << digest + " 4 a.zip\n" + digest + " 5 a.zip"
                                      << "line 7: \"a.zip\" is listed twice";
    }

    void unusableLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, reason);
        const CEd25519Key key = CEd25519Key::FromPrivatePem(Read(Fixture("test-signing-key.pem")));
        QVERIFY(key.IsValid());
        const QByteArray text = "vxsetup-manifest 1\nserial 1\nexpires 2027-01-01T00:00:00Z\nkey " + key.KeyId()
                                + "\nchannel stable\n" + line + "\n";
        CManifest manifest;
        QCOMPARE(manifest.Load(text, key.Sign(text), {key.PublicLine()}, "stable", Now(), -1),
                 "the server's manifest is unusable: " + reason);
        QVERIFY(!manifest.IsLoaded());
    }

    // An unsigned manifest at the size cap, of the shortest lines, is refused for its signature
    // before its lines are looked at: the check costs about the text's own size, not a piece of
    // memory per line. Measured in a child, whose peak memory starts where the parent's stood.
    void unsignedTextCostsItsOwnSize()
    {
        const CEd25519Key key = CEd25519Key::FromPrivatePem(Read(Fixture("test-signing-key.pem")));
        QByteArray text = "vxsetup-manifest 1\nserial 1\nexpires 2099-01-01T00:00:00Z\nkey " + key.KeyId()
                         + "\nchannel stable\n";
        text += QByteArray(CManifest::MaxFileSize - text.size(), '\n');
        int pipeEnds[2];
        QVERIFY(pipe(pipeEnds) == 0);
        const pid_t child = fork();
        if (child == 0) {
            const long before = PeakKiB();
            CManifest manifest;
            const QString reason = manifest.Load(text, QByteArray(64, 'x'), {key.PublicLine()}, "stable",
                                                 QDateTime::currentDateTimeUtc(), -1);
            const QByteArray report = QByteArray::number(qint64(PeakKiB() - before)) + " " + reason.toUtf8();
            _exit(write(pipeEnds[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 1);
        }
        close(pipeEnds[1]);
        QByteArray report;
        char piece[256];
        for (ssize_t got; (got = read(pipeEnds[0], piece, sizeof piece)) > 0;)
            report.append(piece, int(got));
        close(pipeEnds[0]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const int space = report.indexOf(' ');
        QCOMPARE(report.mid(space + 1), QByteArray("the server's manifest does not match its signature"));
        QVERIFY2(report.left(space).toLongLong() < 32 * 1024, report.constData());  // KiB
    }

    // The key's own id and line are those the openssl command gives for the same key.
    void keyMatchesOpenssl()
    {
        const CEd25519Key key = CEd25519Key::FromPrivatePem(Read(Fixture("test-signing-key.pem")));
        QCOMPARE(key.PublicLine(), PublicKey("test-signing-key.pub"));
        QCOMPARE(key.KeyId(), QByteArray("1601fe2888266282935caa86d7473010750b7d2c6ceff13e14cddd14009ed913"));
        QVERIFY(!CEd25519Key::FromPublicLine("not base64!").IsValid());
        QVERIFY(!CEd25519Key::FromPublicLine("AAAA").IsValid());  // too short for a key
    }
};

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
