// The server's chain of key lists as the installer walks it, every list made by the openssl
// command (tests/fixtures/manifest/sign-keylist-with-openssl.sh), never by the project's own
// signing code.
#include "download/CEd25519Key.h"
#include "download/CKeyList.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestKeyList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    int m_chains = 0;

    static QString Fixture(const QString &name)
    {
        return qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/" + name;
    }

    static QString PublicLine(const QString &name)
    {
        QFile file(Fixture(name + ".pem"));
        return file.open(QIODevice::ReadOnly) ? CEd25519Key::FromPrivatePem(file.readAll()).PublicLine() : QString();
    }

    // Runs script with $S (the signing script, which takes key names as NAME.pem beside it) and
    // $C (the chain file) set; returns the chain.
    QByteArray Chain(const QString &script)
    {
        const QString chain = m_work.path() + QString("/chain-%1").arg(m_chains++);
        QProcess shell;
        shell.setWorkingDirectory(Fixture(""));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("S", Fixture("sign-keylist-with-openssl.sh"));
        env.insert("C", chain);
        shell.setProcessEnvironment(env);
        shell.start("sh", {"-ec", script});
        if (!shell.waitForFinished() || shell.exitCode() != 0)
            return QByteArray();
        QFile file(chain);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // The chain's attacks as a mirror or a thief of keys would make them; the installer's own
    // roots are the test signing key unless a row says otherwise.
    void chain_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("roots");  // the installer's root keys (fixture names)
        QTest::addColumn<int>("threshold");
        QTest::addColumn<qint64>("seen");        // the key list version taken here before
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("version");     // of the newest list taken
        const QStringList test = {"test-signing-key"};
        const QString first = "$S $C 1 1 'root KEY:root-a\nsign KEY:other-signing-key 2027-06-01T00:00:00Z' "
                              "test-signing-key.pem\n";
        const QString firstOfTwoRoots = "$S $C 1 2 'root KEY:root-a\nroot KEY:root-b\nsign KEY:other-signing-key "
                                        "2027-06-01T00:00:00Z' test-signing-key.pem\n";
        const QString second = "$S $C 2 1 'root KEY:root-a\nsign KEY:new-signing-key 2027-06-01T00:00:00Z\n"
                               "revoked ID:other-signing-key' ";
        const QString notSigned = "the server's key list is not signed by its root keys (list %1 of the chain: %2 of "
                                  "the %3 signatures it needs)";
        QTest::newRow("one list signed by the root") << first << test << 1 << qint64(-1) << "" << qint64(1);
        QTest::newRow("the next signed by the roots the first names")
            << first + second + "root-a.pem" << test << 1 << qint64(1) << "" << qint64(2);
        QTest::newRow("the next signed by a root the first rotated away")
            << first + second + "test-signing-key.pem" << test << 1 << qint64(-1) << QString(notSigned).arg(2).arg(0).arg(1)
            << qint64(-1);
        QTest::newRow("threshold 2 met by two roots")
            << firstOfTwoRoots + second + "root-a.pem root-b.pem" << test << 1 << qint64(-1) << "" << qint64(2);
        QTest::newRow("threshold 2: one root signs twice")
            << firstOfTwoRoots + second + "root-a.pem root-a.pem" << test << 1 << qint64(-1)
            << QString(notSigned).arg(2).arg(1).arg(2) << qint64(-1);
        QTest::newRow("threshold 2 built in, one root signs")
            << first << QStringList{"test-signing-key", "root-a"} << 2 << qint64(-1)
            << QString(notSigned).arg(1).arg(1).arg(2) << qint64(-1);
        QTest::newRow("a line changed after signing")
            << first + "sed -i 's/2027-06-01/2099-06-01/' $C" << test << 1 << qint64(-1)
            << QString(notSigned).arg(1).arg(0).arg(1) << qint64(-1);
        QTest::newRow("signed by a signing key, not a root")
            << "$S $C 1 1 'root KEY:root-a' other-signing-key.pem" << test << 1 << qint64(-1)
            << QString(notSigned).arg(1).arg(0).arg(1) << qint64(-1);
        QTest::newRow("a version again")
            << first + "$S $C 1 1 'root KEY:root-a' root-a.pem" << test << 1 << qint64(-1)
            << "the server's key list is out of order (version 1 after 1)" << qint64(-1);
        QTest::newRow("older than the one seen here (a replay)")
            << first << test << 1 << qint64(2) << "the server's key list is older than the one already seen (version 1 < 2)"
            << qint64(-1);
        QTest::newRow("a threshold its roots cannot meet")
            << "$S $C 1 2 'root KEY:root-a' test-signing-key.pem" << test << 1 << qint64(-1)
            << "the server's key list is unusable: list 1 of the chain: it names 1 root keys for a threshold of 2"
            << qint64(-1);
        // Only the newest list's validity counts; an old list, as a mirror may keep serving it,
        // lapses.
        const QString firstWith = "$S $C 1 1 '%1\nroot KEY:root-a\nsign KEY:other-signing-key 2027-06-01T00:00:00Z' "
                                  "test-signing-key.pem\n";
        QTest::newRow("the newest list expired")
            << QString(firstWith).arg("expires 2026-01-01T00:00:00Z") << test << 1 << qint64(-1)
            << "the server's key list (version 1) expired on 2026-01-01 00:00 UTC" << qint64(-1);
        QTest::newRow("the newest list valid for too long")
            << QString(firstWith).arg("expires 2099-01-01T00:00:00Z") << test << 1 << qint64(-1)
            << "the server's key list (version 1) is valid for too long (until 2099-01-01 00:00 UTC; installers take "
               "at most 400 days)"
            << qint64(-1);
        QTest::newRow("the newest list has no expiry (made before lists expired)")
            << QString(firstWith).arg("expires -") << test << 1 << qint64(-1)
            << "the server's key list (version 1) has no expiry date: a list made before lists expired, which a "
               "mirror may keep serving; the publisher signs a new one"
            << qint64(-1);
        QTest::newRow("an older list expired or without expiry, the newest valid")
            << QString(firstWith).arg("expires -") + second + "root-a.pem\n"
                   + "$S $C 3 1 'expires 2026-01-01T00:00:00Z\nroot KEY:root-a\nsign KEY:new-signing-key "
                     "2027-06-01T00:00:00Z' root-a.pem\n"
                   + "$S $C 4 1 'root KEY:root-a\nsign KEY:new-signing-key 2027-06-01T00:00:00Z' root-a.pem"
            << test << 1 << qint64(-1) << "" << qint64(4);
        QTest::newRow("two expiry lines")
            << QString(firstWith).arg("expires 2027-02-01T00:00:00Z\nexpires 2027-03-01T00:00:00Z") << test << 1
            << qint64(-1)
            << "the server's key list is unusable: list 1 of the chain: its line 5 is not \"expires DATE\" (once), "
               "\"root KEY\", \"sign KEY EXPIRES\" or \"revoked KEYID\""
            << qint64(-1);
        QTest::newRow("a page instead of a key list")
            << "printf '<html>\\n' > $C" << test << 1 << qint64(-1)
            << "the server's key list is unusable: it does not start with \"vxsetup-keys 1\"" << qint64(-1);
    }

    void chain()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, roots);
        QFETCH(int, threshold);
        QFETCH(qint64, seen);
        QFETCH(QString, reason);
        QFETCH(qint64, version);
        const QByteArray text = Chain(script);
        QVERIFY(!text.isEmpty());
        QStringList rootLines;
        for (const QString &name : roots)
            rootLines << PublicLine(name);
        CKeyList list;
        QCOMPARE(list.Load(text, rootLines, threshold, seen, QDateTime::currentDateTimeUtc()), reason);
        QCOMPARE(list.IsLoaded(), reason.isEmpty());
        if (reason.isEmpty())
            QCOMPARE(list.Version(), version);
    }

    // Which signing keys the newest list lets sign a manifest on 2026-12-16.
    void signers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("problem");
        QTest::newRow("named and valid") << "other-signing-key" << "";
        QTest::newRow("named, its validity ended")
            << "new-signing-key"
            << "the server's manifest is signed by a key whose validity ended on 2026-12-01 00:00 UTC (key id "
               "29785c1754d5ba89)";
        QTest::newRow("revoked") << "root-b"
                                 << "the server's manifest is signed by a revoked key (key id 0e6993d7f0235ef2, revoked "
                                    "in key list version 1)";
        QTest::newRow("a root, not named to sign")
            << "test-signing-key"
            << "the server's manifest is signed by a key the server's key list (version 1) does not name (key id "
               "1601fe2888266282)";
    }

    void signers()
    {
        QFETCH(QString, key);
        QFETCH(QString, problem);
        const QByteArray text = Chain("$S $C 1 1 'root KEY:root-a\nsign KEY:other-signing-key 2027-06-01T00:00:00Z\n"
                                      "sign KEY:new-signing-key 2026-12-01T00:00:00Z\nsign KEY:root-b "
                                      "2027-06-01T00:00:00Z\nrevoked ID:root-b' test-signing-key.pem");
        CKeyList list;
        QCOMPARE(list.Load(text, {PublicLine("test-signing-key")}, 1, -1, QDateTime::currentDateTimeUtc()), QString());
        const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
        QCOMPARE(list.SignerProblem(CEd25519Key::FromPublicLine(PublicLine(key)).KeyId(), now), problem);
        QCOMPARE(list.SigningKeys(now), QStringList{PublicLine("other-signing-key")});
    }
};

QTEST_GUILESS_MAIN(TestKeyList)
#include "tst_keylist.moc"
