#include "install/win/ExtendedLengthPath.h"

#include <QtTest>

// The form the Win32 layer hands the file system: a path that passes 259 characters is only
// reached through it, and it is taken literally, so what Windows would resolve in a plain path
// is resolved before.
class TestExtendedLengthPath : public QObject
{
    Q_OBJECT

private slots:
    void converted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extended");

        QTest::newRow("drive path") << "C:/a/b" << "\\\\?\\C:\\a\\b";
        QTest::newRow("backslashes") << "C:\\a\\b" << "\\\\?\\C:\\a\\b";
        QTest::newRow("dot and dot-dot") << "C:/a/./b/../c" << "\\\\?\\C:\\a\\c";
        QTest::newRow("doubled and trailing separators") << "C:/a//b\\\\c/" << "\\\\?\\C:\\a\\b\\c";
        QTest::newRow("dot-dot stops at the drive") << "C:/../../x" << "\\\\?\\C:\\x";
        QTest::newRow("drive root") << "C:/" << "\\\\?\\C:\\";
        QTest::newRow("names with dots stay") << "D:/.VxSetupStage-1a2b3c4d-x/Qt.zip.backup/...x"
                                              << "\\\\?\\D:\\.VxSetupStage-1a2b3c4d-x\\Qt.zip.backup\\...x";
        QTest::newRow("beyond ASCII") << "C:/Sölvane/設定" << "\\\\?\\C:\\Sölvane\\設定";
        QTest::newRow("share") << "\\\\srv\\share\\x" << "\\\\?\\UNC\\srv\\share\\x";
        QTest::newRow("share with forward slashes") << "//srv/share/a/./b/.." << "\\\\?\\UNC\\srv\\share\\a";
        QTest::newRow("dot-dot stops at the share") << "\\\\srv\\share\\..\\..\\x" << "\\\\?\\UNC\\srv\\share\\x";
        QTest::newRow("already extended") << "\\\\?\\C:\\a\\..\\b" << "\\\\?\\C:\\a\\..\\b";
        QTest::newRow("already extended share") << "\\\\?\\UNC\\srv\\share\\x" << "\\\\?\\UNC\\srv\\share\\x";
        QTest::newRow("device path") << "\\\\.\\C:\\a" << "\\\\.\\C:\\a";
        QTest::newRow("relative") << "a/b/../c" << "a/b/../c";
        QTest::newRow("relative to a drive's folder") << "C:a/b" << "C:a/b";
        QTest::newRow("rooted without a drive") << "/a/b" << "/a/b";
        QTest::newRow("server without a share") << "\\\\srv" << "\\\\srv";
        QTest::newRow("empty") << "" << "";
    }

    void converted()
    {
        QFETCH(QString, path);
        QFETCH(QString, extended);
        QCOMPARE(QString::fromStdString(ExtendedLengthPath(path.toStdString())), extended);
    }

    // Nothing shortens a long path or cuts a long name: 300 characters in, 304 out.
    void longPathKeptWhole()
    {
        const QString deep = "C:/" + QString(150, 'a') + "/" + QString(146, 'b');
        const QString extended = QString::fromStdString(ExtendedLengthPath(deep.toStdString()));
        QCOMPARE(extended, "\\\\?\\C:\\" + QString(150, 'a') + "\\" + QString(146, 'b'));
        QCOMPARE(extended.size(), 304);
    }
};

QTEST_APPLESS_MAIN(TestExtendedLengthPath)
#include "tst_extendedlengthpath.moc"
