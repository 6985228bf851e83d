#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

class TestSetupManager : public QObject
{
    Q_OBJECT

private:
    FaultServer m_faults;
    std::unique_ptr<QTemporaryDir> m_work;  // install dir, temporary dir and working dir
    QString m_savedCwd;

    QString InstallDir() const { return m_work->path() + "/install"; }
    QString TempDir() const { return m_work->path() + "/temp"; }
    QString Cwd() const { return m_work->path() + "/cwd"; }

    void Prepare(RecordingManager &manager)
    {
        manager.m_tempDir = TempDir();
        manager.m_installDir = InstallDir();
    }

    static QByteArray ReadAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void SetChoices(bool software, bool corvinOnly, bool manuals, bool profiles)
    {
        g_installSoftware = software;
        g_corvinToolOnly = corvinOnly;
        g_installManuals = manuals;
        g_installProfiles = profiles;
    }

    // Runs a whole installation and waits for its end.
    static void RunToEnd(RecordingManager &manager, bool consoleMode = false)
    {
        QSignalSpy done(&manager, &CSetupManager::done);
        manager.StartInstall(consoleMode);
        if (done.isEmpty())
            QVERIFY(done.wait(20000));
    }

private slots:
    void initTestCase() { LoadShippedTranslations(); }

    void init()
    {
        ResetSharedState();
        SetBrand(1);
        m_work = std::make_unique<QTemporaryDir>();
        QDir().mkpath(InstallDir());
        QDir().mkpath(Cwd());
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(Cwd());
        g_serverBaseUrl = QString("http://127.0.0.1:%1/Setup_install/").arg(FreeLoopbackPort());
    }

    void cleanup() { QDir::setCurrent(m_savedCwd); }

    void brandNamesDerived()
    {
        SetBrand(2);
        RecordingManager manager;
        QCOMPARE(g_brandKey, g_brandKeys[2]);
        QCOMPARE(g_brandName, g_brandKeys[2].left(1).toUpper() + g_brandKeys[2].mid(1));
        QCOMPARE(g_brandCfgFile, g_brandKeys[2] + ".cfg");
        QCOMPARE(g_setupBaseName, "setup_win_" + g_brandKeys[2]);
        QVERIFY(manager.m_tempDir.endsWith("/VxSetupTemp"));
    }

    void installDirParts_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::newRow("drive") << "C:/Solvane" << "Solvane" << "C:";
        QTest::newRow("deep") << "/usr/local/bin/Solvane" << "Solvane" << "/usr/local/bin";
        QTest::newRow("no slash") << "Solvane" << "Solvane" << "Solvane";
    }

    void installDirParts()
    {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, parent);
        RecordingManager manager;
        manager.SetInstallDir(dir);
        QCOMPARE(manager.GetInstallDirName(), name);
        QCOMPARE(manager.GetInstallDirParent(), parent);
    }

    void queueForChoices_data()
    {
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("corvinOnly");
        QTest::addColumn<bool>("manuals");
        QTest::addColumn<bool>("profiles");
        QTest::addColumn<QStringList>("expected");
        const QStringList firmware = {"Firmwares.zip", "Firmwares.ini", "OEM/solvane/solvane.cfg"};
        QTest::newRow("everything") << true << false << true << true
                                    << QStringList{"Common.zip"} + firmware + QStringList{"Manuals.zip", "Profiles.zip"};
        QTest::newRow("Corvin Tool only: no Common.zip") << true << true << false << false << firmware;
        QTest::newRow("manuals without software") << false << false << true << false << QStringList{"Manuals.zip"};
        QTest::newRow("profiles without software") << false << false << false << true << QStringList{"Profiles.zip"};
        QTest::newRow("nothing") << false << false << false << false << QStringList();
    }

    void queueForChoices()
    {
        QFETCH(bool, software);
        QFETCH(bool, corvinOnly);
        QFETCH(bool, manuals);
        QFETCH(bool, profiles);
        QFETCH(QStringList, expected);
        SetChoices(software, corvinOnly, manuals, profiles);
        RecordingManager manager;
        Prepare(manager);
        manager.CSetupManager::StartInstall(false);
        QStringList queued;
        for (const QString &url : manager.m_queue) {
            QVERIFY(url.startsWith(g_serverBaseUrl));
            queued << url.mid(g_serverBaseUrl.size());
        }
        QCOMPARE(queued, expected);
        QCOMPARE(manager.m_calls, (QStringList{"CleanPrevious", "SaveInstallLog"}));
        QVERIFY(QDir(TempDir()).exists());
        QCOMPARE(manager.m_downloader.m_targetDir, TempDir() + "/");
    }

    void localItemsChainWithoutDownloads()
    {
        for (const QString name : {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Manuals.zip",
                                   "Profiles.zip"}) {
            QFile file(Cwd() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        RecordingManager manager;
        Prepare(manager);
        manager.StartInstall(false);  // no server is reachable: everything must be local
        QCOMPARE(manager.m_doneCount, 1);
        for (const QString &message : manager.m_messages)
            QVERIFY2(!message.startsWith("Downloading"), qPrintable(message));
        QCOMPARE(manager.m_messages.last(), "Successfull ( " + InstallDir() + " ).");
        QCOMPARE(ReadAll(InstallDir() + "/solvane.cfg"), QByteArray("solvane.cfg"));
        QCOMPARE(ReadAll(InstallDir() + "/Firmwares.ini"), QByteArray("Firmwares.ini"));
        const QStringList uncompressed = manager.m_calls.filter("Uncompress");
        QCOMPARE(uncompressed, (QStringList{"Uncompress " + InstallDir() + "/Common.zip",
                                            "Uncompress " + InstallDir() + "/Firmwares.zip",
                                            "Uncompress " + InstallDir() + "/Manuals.zip",
                                            "Uncompress " + InstallDir() + "/Profiles.zip"}));
        QCOMPARE(manager.m_result, CSetupManager::Succeeded);
    }

    void failingOnceLeavesNoTrace()
    {
        g_serverBaseUrl = m_faults.BaseUrl() + "flaky/";
        SetChoices(false, false, true, true);
        RecordingManager manager;
        Prepare(manager);
        const int before = m_faults.m_requests;
        RunToEnd(manager);
        QCOMPARE(m_faults.m_requests - before, 4);  // each item: a failure, then its content
        QCOMPARE(manager.m_missing, QStringList());
        QCOMPARE(manager.m_messages, (QStringList{"Downloading Manuals", "Downloading Profiles",
                                                  "Successfull ( " + InstallDir() + " )."}));
        QCOMPARE(ReadAll(InstallDir() + "/Manuals.zip"), QByteArray("content of /flaky/Manuals.zip"));
    }

    void failingTwiceIsListed()
    {
        g_serverBaseUrl = m_faults.BaseUrl() + "gone/";
        SetChoices(false, false, true, true);
        RecordingManager manager;
        Prepare(manager);
        const int before = m_faults.m_requests;
        RunToEnd(manager);
        QCOMPARE(m_faults.m_requests - before, 4);  // one repeat each, no more
        QCOMPARE(manager.m_messages.last(),
                 "Successfull ( " + InstallDir() + " ).\n\nWARNING - Missing files :\n\nManuals.zip\nProfiles.zip");
        QCOMPARE(manager.m_result, CSetupManager::MissingFiles);
        QCOMPARE(manager.m_doneCount, 1);
    }

    void consoleModeWritesClosingTextToStdout()
    {
        SetChoices(false, false, false, false);
        RecordingManager manager;
        Prepare(manager);
        const QString capture = m_work->path() + "/stdout";
        std::fflush(stdout);
        const int savedStdout = dup(STDOUT_FILENO);
        QVERIFY(std::freopen(qPrintable(capture), "w", stdout));
        manager.StartInstall(true);
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
        QCOMPARE(ReadAll(capture), ("Successfull ( " + InstallDir() + " ).").toUtf8());
        QCOMPARE(manager.m_messages, QStringList());  // the closing text went to stdout only
        QCOMPARE(manager.m_doneCount, 1);
    }

    void versionFile_data()
    {
        QTest::addColumn<bool>("corvinOnly");
        QTest::addColumn<QByteArray>("expected");  // empty: no version file
        QTest::newRow("chosen get the server version, others keep the installed one")
            << false << QByteArray("Kestrel=3.2\nOrbis=0.9\nOrbis2=\nQuill=1.7\nNimbus=\nVesper=5.3");
        QTest::newRow("Corvin Tool alone writes none") << true << QByteArray();
    }

    void versionFile()
    {
        QFETCH(bool, corvinOnly);
        QFETCH(QByteArray, expected);
        const QStringList server = {"3.2", "1.0", "2.4.1", "1.7", "2.0", "5.3"};
        const QStringList installed = {"3.1", "0.9", "", "1.6", "", "5.0"};
        for (int i = 0; i < AppCount; ++i) {
            g_apps[i].serverVersion = server[i];
            g_apps[i].installedVersion = installed[i];
            if (i == Kestrel || i == Quill || i == Vesper)
                g_apps[i].selectedName = g_apps[i].key;
        }
        SetChoices(true, corvinOnly, false, false);
        // everything the queue asks for lies in the working directory
        for (const QString name : {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg"}) {
            QFile file(Cwd() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        RecordingManager manager;
        Prepare(manager);
        manager.StartInstall(false);
        QCOMPARE(manager.m_doneCount, 1);
        QCOMPARE(QFile::exists(InstallDir() + "/Versions.ini"), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(ReadAll(InstallDir() + "/Versions.ini"), expected);
    }

    void cancelEndsWithFailed()
    {
        g_serverBaseUrl = m_faults.BaseUrl() + "stall/";
        g_apps[Kestrel].serverVersion = "3.2";
        g_apps[Kestrel].selectedName = "Kestrel";
        RecordingManager manager;
        Prepare(manager);
        QSignalSpy done(&manager, &CSetupManager::done);
        manager.StartInstall(false);
        QTRY_VERIFY(!manager.m_downloader.m_ready);
        QTest::qWait(300);
        manager.m_downloader.downloadCanceled();
        QCOMPARE(done.size(), 1);
        QCOMPARE(manager.m_messages, (QStringList{"Downloading Common", "Failed"}));
        QCOMPARE(manager.m_result, CSetupManager::Failed);
        QVERIFY(ReadAll(InstallDir() + "/Versions.ini").startsWith("Kestrel=3.2\n"));
        QVERIFY(!QDir(TempDir()).exists());
        QTest::qWait(100);
        QCOMPARE(done.size(), 1);
    }

    void emptyQueueSucceedsAtOnce()
    {
        SetChoices(false, false, false, false);
        RecordingManager manager;
        Prepare(manager);
        manager.StartInstall(false);
        QCOMPARE(manager.m_doneCount, 1);
        QCOMPARE(manager.m_messages, QStringList{"Successfull ( " + InstallDir() + " )."});
        QCOMPARE(manager.m_result, CSetupManager::Succeeded);
    }

    void uninstallSelectsEverythingAndUsesPreviousDir()
    {
        SetChoices(false, true, false, false);
        g_installMidi = true;
        RecordingManager manager;
        Prepare(manager);
        manager.m_previousDir = "/opt/Previous";
        manager.Uninstall();
        QVERIFY(g_installSoftware && !g_corvinToolOnly && g_installManuals && g_installProfiles && g_installDrivers);
        QVERIFY(g_installMidi);  // left as it was
        QCOMPARE(manager.m_installDir, QString("/opt/Previous"));
        QCOMPARE(manager.m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
    }
};

QTEST_MAIN(TestSetupManager)
#include "tst_setupmanager.moc"
