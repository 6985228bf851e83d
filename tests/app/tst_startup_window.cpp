#include "common/FaultServer.h"
#include "common/NginxServer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// The real program's window run at start-up, on the X display that xvfb-run gives the test:
// the connecting window shows while the server is silent, and a failed start-up ends with its
// reason on standard error and exit code 2 once its box is dismissed.
class TestStartupWindow : public QObject
{
    Q_OBJECT

private:
    FaultServer m_faults;
    QTemporaryDir m_temp;

    void Start(QProcess &program, const QString &serverUrl, const QString &tempDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("VXSETUP_SERVER_URL", serverUrl);
        env.insert("TMPDIR", tempDir);
        env.insert("LC_ALL", "C");
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", QStringList());
        QVERIFY(program.waitForStarted());
    }

    // The id of the visible window with that title, once it is there (xdotool waits for it).
    static QString WaitForWindow(const QString &title)
    {
        QProcess search;
        search.start("timeout", {"60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
        search.waitForFinished(-1);
        return QString::fromUtf8(search.readAllStandardOutput()).section('\n', 0, 0);
    }

private slots:
    void connectingWhileTheServerIsSilent()
    {
        QProcess program;
        QTemporaryDir temp(m_temp.path() + "/silent-XXXXXX");
        Start(program, m_faults.BaseUrl() + "silent/Setup_install/", temp.path());
        QVERIFY(!WaitForWindow("Solvane").isEmpty());
        QCOMPARE(program.state(), QProcess::Running);  // the start-up has not ended
        program.terminate();  // the program cleans up on SIGTERM
        QVERIFY(program.waitForFinished(30000));
    }

    void failedStartUpExitsWithTwo()
    {
        QTcpServer closed;  // a port that nothing listens on any more
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QProcess program;
        QTemporaryDir temp(m_temp.path() + "/refused-XXXXXX");
        Start(program, QString("http://127.0.0.1:%1/Setup_install/").arg(port), temp.path());
        const QString box = WaitForWindow("ERROR");
        QVERIFY(!box.isEmpty());
        QVERIFY(QProcess::execute("xdotool", {"windowfocus", "--sync", box, "key", "Return"}) == 0);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()).split('\n').filter("Start-up failed"),
                 QStringList{QString("Start-up failed: could not obtain the server's manifest from "
                                     "http://127.0.0.1:%1/Setup_install/Manifest.txt: connection refused")
                                 .arg(port)});
        QCOMPARE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The build's program trusts a key: a server without a signed manifest is refused at
    // start-up, in a box as well.
    void missingManifestInTheWindow()
    {
        QProcess program;
        QTemporaryDir temp(m_temp.path() + "/unsigned-XXXXXX");
        QTemporaryDir served(m_temp.path() + "/served-XXXXXX");  // nginx answers on its own while the test waits
        QVERIFY(QDir().mkpath(served.path() + "/Setup_install"));
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", served.path()}) == 0);
        NginxServer nginx(served.path());
        QVERIFY2(nginx.Start(), qPrintable(nginx.ErrorText()));
        Start(program, nginx.BaseUrl() + "Setup_install/", temp.path());
        const QString box = WaitForWindow("ERROR");
        QVERIFY(!box.isEmpty());
        QVERIFY(QProcess::execute("xdotool", {"windowfocus", "--sync", box, "key", "Return"}) == 0);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()).split('\n').filter("Start-up failed"),
                 QStringList{"Start-up failed: the server's manifest is missing"});
        QCOMPARE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStartupWindow)
#include "tst_startup_window.moc"
