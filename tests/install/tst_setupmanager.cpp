#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "common/ZipFixture.h"

#include <QDir>
#include <QProcess>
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
    QString SystemTemp() const { return m_work->path() + "/tmp"; }  // TMPDIR of every run here
    QString Cwd() const { return m_work->path() + "/cwd"; }

    void Prepare(RecordingManager &manager) { manager.m_installDir = InstallDir(); }

    // An item of the right form for its name, placed in the working directory.
    void PlaceLocalItem(const QString &name)
    {
        const QString path = Cwd() + "/" + name;
        if (name.endsWith(".zip"))
            QVERIFY(WriteZipFixture(path, {{name + ".txt", name.toUtf8()}}));
        else
            WriteFile(path, name.endsWith(".cfg") ? g_brandPhrases[g_brandIndex].toUtf8().toHex() + "\n"
                                                  : "[" + name.toUtf8() + "]\nkey=value\n");
    }

    static void WriteFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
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
        QDir().mkpath(SystemTemp());
        qputenv("TMPDIR", SystemTemp().toUtf8());
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(Cwd());
        g_serverBaseUrl = QString("http://127.0.0.1:%1/Setup_install/").arg(FreeLoopbackPort());
    }

    void cleanup()
    {
        QDir::setCurrent(m_savedCwd);
        qunsetenv("TMPDIR");
    }

    void brandNamesDerived()
    {
        SetBrand(2);
        RecordingManager manager;
        QCOMPARE(g_brandKey, g_brandKeys[2]);
        QCOMPARE(g_brandName, g_brandKeys[2].left(1).toUpper() + g_brandKeys[2].mid(1));
        QCOMPARE(g_brandCfgFile, g_brandKeys[2] + ".cfg");
        QCOMPARE(g_setupBaseName, "setup_win_" + g_brandKeys[2]);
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
        QVERIFY(QDir(manager.m_tempDir).exists());
        QCOMPARE(manager.m_downloader.m_targetDir, manager.m_tempDir + "/");
    }

    // Another user may have prepared the shared temporary location: a folder of the old fixed
    // name with a script in it, or a link. None of it is used; each run gets a fresh folder
    // that only this user can enter, and it is gone afterwards.
    void temporaryFolderIsPrivateAndFresh()
    {
        const QString planted = SystemTemp() + "/VxSetupTemp";
        QVERIFY(QDir().mkpath(planted));
        WriteFile(planted + "/cleanup.sh", "echo planted\n");
        QVERIFY(QFile::link(planted, SystemTemp() + "/VxSetupTemp-link"));
        SetChoices(false, false, false, false);
        QStringList folders;
        RecordingManager manager;
        Prepare(manager);
        for (int run = 0; run < 2; ++run) {
            manager.CSetupManager::StartInstall(false);
            const QFileInfo info(manager.m_tempDir);
            QVERIFY(info.isDir() && !info.isSymLink());
            QVERIFY(info.fileName().startsWith("VxSetupTemp-"));
            const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                | QFile::WriteOther | QFile::ExeOther;
            QVERIFY(!(info.permissions() & others));
            QVERIFY(!folders.contains(manager.m_tempDir));
            folders << manager.m_tempDir;
            manager.FinishInstall(true);
            QVERIFY(!QFile::exists(folders.last()));
            QCOMPARE(manager.m_tempDir, QString());
        }
        QCOMPARE(ReadAll(planted + "/cleanup.sh"), QByteArray("echo planted\n"));
    }

    void localItemsChainWithoutDownloads()
    {
        for (const QString name : {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Manuals.zip",
                                   "Profiles.zip"})
            PlaceLocalItem(name);
        RecordingManager manager;
        Prepare(manager);
        manager.StartInstall(false);  // no server is reachable: everything must be local
        QCOMPARE(manager.m_doneCount, 1);
        for (const QString &message : manager.m_messages)
            QVERIFY2(!message.startsWith("Downloading"), qPrintable(message));
        QCOMPARE(manager.m_messages.last(), "Successfull ( " + InstallDir() + " ).");
        QCOMPARE(ReadAll(InstallDir() + "/solvane.cfg"), ReadAll(Cwd() + "/solvane.cfg"));
        QCOMPARE(ReadAll(InstallDir() + "/Firmwares.ini"), QByteArray("[Firmwares.ini]\nkey=value\n"));
        // installed copies are for every user to read, whatever mode the download had
        QVERIFY(QFileInfo(InstallDir() + "/Firmwares.ini").permissions() & QFile::ReadOther);
        // archives are unpacked from where they are, not copied into the install folder first
        QCOMPARE(manager.m_calls.filter("Uncompress"),
                 (QStringList{"Uncompress Common.zip", "Uncompress Firmwares.zip", "Uncompress Manuals.zip",
                              "Uncompress Profiles.zip"}));
        QCOMPARE(QDir(InstallDir()).entryList({"*.zip"}), QStringList());
        QCOMPARE(manager.m_result, CSetupManager::Succeeded);
        // the user's own files are used through private copies and left as they were
        QCOMPARE(QDir(Cwd()).entryList(QDir::Files).size(), 6);
    }

    // A captive portal's page, an error page or a cut file under a package's name is not
    // installed: the item is listed as missing and nothing is copied or unpacked from it.
    void itemsOfTheWrongFormAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray portal = "<!DOCTYPE html>\n<html><body>Please log in</body></html>\n";
        QTest::newRow("HTML as a package") << "Manuals.zip" << portal;
        QTest::newRow("cut package") << "Manuals.zip" << QByteArray("PK\x03\x04\x14\x00\x00\x00");
        QTest::newRow("HTML as the firmware list") << "Firmwares.ini" << portal;
        QTest::newRow("binary as the firmware list") << "Firmwares.ini" << QByteArray("key=\0\x01\x02", 7);
        QTest::newRow("HTML as the brand file") << "solvane.cfg" << portal;
        QTest::newRow("another brand's file") << "solvane.cfg" << g_brandPhrases[2].toUtf8().toHex();
    }

    void itemsOfTheWrongFormAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        SetChoices(true, true, true, false);
        for (const QString item : {"Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Manuals.zip"})
            PlaceLocalItem(item);
        WriteFile(Cwd() + "/" + name, content);
        RecordingManager manager;
        Prepare(manager);
        manager.StartInstall(false);
        QCOMPARE(manager.m_missing, QStringList{name});
        QCOMPARE(manager.m_result, CSetupManager::MissingFiles);
        QVERIFY(!manager.m_calls.contains("Uncompress " + name));
        QVERIFY(!QFile::exists(InstallDir() + "/" + name));
    }

    // An item that was fetched but could not be unpacked is listed like a missing one; when
    // nothing at all could be installed the run failed.
    void failuresDecideTheOutcome_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<int>("result");
        QTest::newRow("one of two fails") << QStringList{"Manuals.zip"}
                                          << "Successfull ( %1 ).\n\nWARNING - Missing files :\n\nManuals.zip"
                                          << int(CSetupManager::MissingFiles);
        QTest::newRow("both fail") << QStringList{"Manuals.zip", "Profiles.zip"}
                                   << "Failed\n\nWARNING - Missing files :\n\nManuals.zip\nProfiles.zip"
                                   << int(CSetupManager::Failed);
    }

    void failuresDecideTheOutcome()
    {
        QFETCH(QStringList, failing);
        QFETCH(QString, closing);
        QFETCH(int, result);
        SetChoices(false, false, true, true);
        PlaceLocalItem("Manuals.zip");
        PlaceLocalItem("Profiles.zip");
        RecordingManager manager;
        Prepare(manager);
        manager.m_failingArchives = failing;
        manager.StartInstall(false);
        QCOMPARE(manager.m_messages.last(), closing.contains("%1") ? closing.arg(InstallDir()) : closing);
        QCOMPARE(int(manager.m_result), result);
    }

    // A file in the working directory stands in for its download only when no other user
    // could have put it there or changed it.
    void localFileMustBeTrusted_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("used");
        QTest::newRow("own file in own folder") << "" << true;
        QTest::newRow("file writable by others") << "chmod o+w Manuals.zip" << false;
        QTest::newRow("folder writable by others") << "chmod o+w ." << false;
        QTest::newRow("link to a file") << "mv Manuals.zip real.zip && ln -s real.zip Manuals.zip" << false;
    }

    void localFileMustBeTrusted()
    {
        QFETCH(QString, setUp);
        QFETCH(bool, used);
        SetChoices(false, false, true, false);
        PlaceLocalItem("Manuals.zip");
        QCOMPARE(QProcess::execute("sh", {"-c", setUp}), 0);
        RecordingManager manager;
        Prepare(manager);
        RunToEnd(manager);  // the server is unreachable: a download fails
        QCOMPARE(manager.m_missing.isEmpty(), used);
        QCOMPARE(manager.m_calls.contains("Uncompress Manuals.zip"), used);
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
        QCOMPARE(manager.m_calls.filter("Uncompress"), (QStringList{"Uncompress Manuals.zip", "Uncompress Profiles.zip"}));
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
        QCOMPARE(manager.m_messages.last(), QString("Failed\n\nWARNING - Missing files :\n\nManuals.zip\nProfiles.zip"));
        QCOMPARE(manager.m_result, CSetupManager::Failed);  // nothing chosen could be installed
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
        QCOMPARE(ReadAll(capture), ("Successfull ( " + InstallDir() + " ).\n").toUtf8());
        QCOMPARE(manager.m_messages, QStringList());  // the closing text went to stdout only
        QCOMPARE(manager.m_doneCount, 1);
    }

    void versionFile_data()
    {
        QTest::addColumn<bool>("corvinOnly");
        QTest::addColumn<QByteArray>("expected");  // empty: no version file
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("chosen get the server version, others keep the installed one")
            << false << QByteArray("Kestrel=3.2\nOrbis=0.9\nOrbis2=\nQuill=1.7\nNimbus=\nVesper=5.3") << QStringList();
        QTest::newRow("a chosen application that failed keeps its version")
            << false << QByteArray("Kestrel=3.2\nOrbis=0.9\nOrbis2=\nQuill=1.6\nNimbus=\nVesper=5.3")
            << QStringList{"Quill.zip"};
        QTest::newRow("Corvin Tool alone writes none") << true << QByteArray() << QStringList();
    }

    void versionFile()
    {
        QFETCH(bool, corvinOnly);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, failing);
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
        for (const QString name : {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Kestrel.zip",
                                   "Quill.zip", "Vesper.zip"})
            PlaceLocalItem(name);
        RecordingManager manager;
        Prepare(manager);
        manager.m_failingArchives = failing;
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
        g_apps[Kestrel].installedVersion = "3.1";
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
        // the cancelled run installed nothing: the version file still tells the old version
        QVERIFY(ReadAll(InstallDir() + "/Versions.ini").startsWith("Kestrel=3.1\n"));
        QCOMPARE(QDir(SystemTemp()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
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
