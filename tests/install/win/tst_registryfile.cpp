#include "install/win/CRegistryFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The stand-in registry file read back as it is written, whatever form its key paths take.
class TestRegistryFile : public QObject
{
    Q_OBJECT

private:
    static bool Load(CRegistryFile &registry, const QString &dir, const QByteArray &text)
    {
        QFile file(dir + "/registry.reg");
        if (!file.open(QIODevice::WriteOnly) || file.write("Windows Registry Editor Version 5.00\n\n" + text) < 0)
            return false;
        file.close();
        return registry.Load(file.fileName());
    }

private slots:
    // Empty parts of a header's path are left out as they are in any other key path: the values
    // stay with the key they were written under. A CR before a line's end belongs to no value.
    void headersAndLinesNormalised_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("written");  // Text() after the header line

        const QString both = "\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n";
        QTest::newRow("plain header") << QByteArray("[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n") << both;
        QTest::newRow("trailing separator") << QByteArray("[HKEY_LOCAL_MACHINE\\A\\]\n\"x\"=\"1\"\n") << both;
        QTest::newRow("doubled separator") << QByteArray("[HKEY_LOCAL_MACHINE\\\\A]\n\"x\"=\"1\"\n") << both;
        QTest::newRow("leading separator") << QByteArray("[\\HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n") << both;
        QTest::newRow("same key in another case and form")
            << QByteArray("[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n[hkey_local_machine\\a\\]\n\"y\"=dword:00000002\n")
            << "\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"y\"=dword:00000002\n";
        QTest::newRow("CR LF line ends and stray CRs")
            << QByteArray("[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\r\n\"y\"=hex(7):41,00\r\r\r")
            << "\n[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"y\"=hex(7):41,00\n";
    }

    void headersAndLinesNormalised()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, written);
        QTemporaryDir dir;
        CRegistryFile registry;
        QVERIFY(Load(registry, dir.path(), text));
        QCOMPARE(registry.Text(), "Windows Registry Editor Version 5.00\n" + written);
        const CRegistryFile::Value *value = registry.FindValue("HKEY_LOCAL_MACHINE\\A\\", "X");
        QVERIFY(value);
        QCOMPARE(value->data, QString("1"));
    }

    void headerNamingNoKeyIsUnreadable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("[]\n\"x\"=\"1\"\n");
        QTest::newRow("separators only") << QByteArray("[\\\\]\n\"x\"=\"1\"\n");
    }

    void headerNamingNoKeyIsUnreadable()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        CRegistryFile registry;
        QVERIFY(!Load(registry, dir.path(), text));
    }

    // Written through one form of a path, found, replaced and removed through another.
    void keyPathsInEveryCall()
    {
        CRegistryFile registry;
        QVERIFY(registry.SetText("HKEY_CURRENT_USER\\Software\\Vx\\", "Dir", "C:/A"));
        QVERIFY(registry.SetText("HKEY_CURRENT_USER\\\\software\\vx", "dir", "C:/B"));
        QVERIFY(!registry.SetText("\\", "Dir", "C:/C"));
        QCOMPARE(registry.Text(), QString("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\n"
                                          "[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Vx]\n"
                                          "\"Dir\"=\"C:/B\"\n"));
        QVERIFY(registry.HasKey("\\HKEY_CURRENT_USER\\Software\\Vx"));
        QVERIFY(registry.RemoveTree("HKEY_CURRENT_USER\\Software\\"));
        QVERIFY(!registry.HasKey("HKEY_CURRENT_USER\\Software\\Vx"));
        QVERIFY(registry.HasKey("HKEY_CURRENT_USER"));
    }
};

QTEST_GUILESS_MAIN(TestRegistryFile)
#include "tst_registryfile.moc"
