#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/TestState.h"
#include "common/ZipFixture.h"

#include "download/CDlProgressBarWnd.h"

#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QSemaphore>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QList<qint64>)

namespace {
// Unpacks on the worker thread as the Unix managers do. Each job but the last item's waits
// until the next item's download has ended, and notes whether it did: proof that the next item
// was fetched during the unpack. With m_gate set each job waits for a permit from it instead.
class OverlappingManager : public RecordingManager
{
public:
    OverlappingManager()
    {
        connect(&m_downloader, &CDownloadManager::finished, this, [this]() {
            QMutexLocker lock(&m_mutex);
            m_downloadsEnded << QFileInfo(m_downloader.m_file).fileName();
        });
    }

    QStringList m_overlapped;  // archives during whose unpack the next item's download ended
    QSemaphore *m_gate = nullptr;

protected:
    CUnpackWorker::Job UnpackJob(const QString &archive) const override
    {
        const QString name = QFileInfo(archive).fileName();
        int next = 0;
        while (next < m_queue.size() && !m_queue[next].endsWith("/" + name))
            ++next;
        const QString nextName = ++next < m_queue.size() ? QFileInfo(m_queue[next]).fileName() : QString();
        const bool fails = m_failingArchives.contains(name);
        auto *self = const_cast<OverlappingManager *>(this);
        QSemaphore *gate = m_gate;
        return [self, name, nextName, fails, gate]() {
            if (gate && !gate->tryAcquire(1, 20000))
                return QString("gate never opened");
            for (int waited = 0; !gate && !nextName.isEmpty() && waited < 5000; waited += 10) {
                QMutexLocker lock(&self->m_mutex);
                if (self->m_downloadsEnded.contains(nextName)) {
                    self->m_overlapped << name;
                    break;
                }
                lock.unlock();
                QThread::msleep(10);
            }
            return fails ? QString("made to fail") : QString();
        };
    }

    bool PlaceUnpacked(const QString &archive, const QString &error) override
    {
        m_calls << "Uncompress " + QFileInfo(archive).fileName();
        QFile::remove(archive);
        return CSetupManager::PlaceUnpacked(archive, error);
    }

private:
    QMutex m_mutex;
    QStringList m_downloadsEnded;  // file names, also of failed transfers
};

// Places each unpacked item in the background, as the Unix managers do: the placing lasts
// until the test ends it with EndPlacing.
class BackgroundPlacingManager : public OverlappingManager
{
public:
    int m_placing = -1;  // the queue index of the item whose placing runs, -1: none

    void EndPlacing(bool installed)
    {
        const int index = m_placing;
        m_placing = -1;
        PlacedInBackground(index, installed);
    }

protected:
    void StartPlacing(int index, const QString &archive, const QString &) override
    {
        m_calls << "Uncompress " + QFileInfo(archive).fileName();
        QFile::remove(archive);
        m_placing = index;
    }
};
}  // namespace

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

    // A queue of four archives: Manuals.zip, Profiles.zip, Kestrel.zip and Quill.zip.
    static void ChooseFourArchives()
    {
        SetChoices(false, false, true, true);
        g_apps[Kestrel].selectedName = "Kestrel";
        g_apps[Quill].selectedName = "Quill";
    }

    // A new terminal becomes the descriptor `fd`; returns the side the test reads, or -1.
    static int OpenTerminalAs(int fd)
    {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
            return -1;
        const int follower = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        dup2(follower, fd);
        close(follower);
        return terminal;
    }

    // What was written to a terminal opened by OpenTerminalAs, which is closed then.
    static QByteArray ReadTerminal(int terminal)
    {
        QByteArray written;
        fcntl(terminal, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
            written.append(buffer, int(n));
        close(terminal);
        return written;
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
        // The window's cancel while the first item's request is with the server.
        QTRY_VERIFY(std::any_of(m_faults.m_requestHeads.begin(), m_faults.m_requestHeads.end(),
                                [](const QByteArray &head) { return head.startsWith("GET /stall/Common.zip "); }));
        manager.RequestStop();
        QCOMPARE(done.size(), 1);
        QCOMPARE(manager.m_messages, (QStringList{"Downloading Common", "Failed"}));
        QCOMPARE(manager.m_result, CSetupManager::Failed);
        // the cancelled run installed nothing: the version file still tells the old version
        QVERIFY(ReadAll(InstallDir() + "/Versions.ini").startsWith("Kestrel=3.1\n"));
        QCOMPARE(QDir(SystemTemp()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QTest::qWait(100);
        QCOMPARE(done.size(), 1);
    }

    // The line under the bar. Items before the current one are finished; sizes of -1 are
    // unknown.
    void runTally_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<int>("item");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("expected");
        const qint64 mib = 1024 * 1024;
        QList<qint64> twelve{200 * mib, 200 * mib};
        for (int i = 0; i < 10; ++i)
            twelve << 63 * mib;
        QTest::newRow("thousands grouped, an estimate")
            << twelve << 2 << 10 * mib << qint64(40000) << "Item 3 of 12 · 410 of 1,030 MiB · about 1 min left";
        QTest::newRow("start: no estimate without history")
            << QList<qint64>{mib, 2 * mib, 3 * mib} << 0 << qint64(0) << qint64(0) << "Item 1 of 3 · 0 of 6 MiB";
        QTest::newRow("under a second: no estimate yet")
            << QList<qint64>{10 * mib, 10 * mib} << 1 << qint64(0) << qint64(999) << "Item 2 of 2 · 10 of 20 MiB";
        QTest::newRow("less than a minute")
            << QList<qint64>{10 * mib, 10 * mib} << 1 << qint64(0) << qint64(10000)
            << "Item 2 of 2 · 10 of 20 MiB · less than 1 min left";
        QTest::newRow("hours") << QList<qint64>{mib, 1000 * mib} << 1 << qint64(0) << qint64(10000)
                               << "Item 2 of 2 · 1 of 1,001 MiB · about 3 h left";
        QTest::newRow("small runs in KiB, rounded up alike")
            << QList<qint64>{1000, 2000} << 1 << qint64(1) << qint64(0) << "Item 2 of 2 · 1 of 3 KiB";
        QTest::newRow("a size unknown: bytes so far, no estimate")
            << QList<qint64>{mib, -1} << 1 << mib / 2 << qint64(5000) << "Item 2 of 2 · 2 MiB";
        QTest::newRow("all done: nothing left to estimate")
            << QList<qint64>{mib} << 0 << mib << qint64(5000) << "Item 1 of 1 · 1 of 1 MiB";
        // A server's sizes can be anything a qint64 holds.
        const qint64 half = 4611686018427387903;  // the largest of two sizes that still add up
        QTest::newRow("a size too large to add up with the others is ignored")
            << QList<qint64>{9223372036854000000, 1000} << 0 << qint64(1000) << qint64(5000) << "Item 1 of 2 · 1 KiB";
        QTest::newRow("the largest sizes that add up: rounding and estimate stay exact")
            << QList<qint64>{half, half} << 1 << mib << qint64(3600000)
            << "Item 2 of 2 · 4,398,046,511,105 of 8,796,093,022,208 MiB · about 60 min left";
        QTest::newRow("an estimate beyond reason is left out")
            << QList<qint64>{half, half} << 0 << mib << qint64(10000) << "Item 1 of 2 · 1 of 8,796,093,022,208 MiB";
    }

    void runTally()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, item);
        QFETCH(qint64, received);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, expected);
        CRunTally tally;
        tally.Start(sizes.size());
        QCOMPARE(tally.Text(), QString());  // before the first item
        for (int i = 0; i < sizes.size(); ++i)
            tally.SetSize(i, sizes[i]);
        for (int i = 0; i < item; ++i) {
            tally.BeginItem(i);
            tally.EndItem();
        }
        tally.BeginItem(item);
        tally.SetReceived(received);
        QCOMPARE(tally.TextAt(elapsedMs), expected);
    }

    // A real run: the sizes asked for ahead give the total before the second item starts (the
    // server holds the first item's body until both sizes have arrived); the window's line
    // follows the run; without a window the run writes a line per item to a terminal, and
    // nothing to anything else; standard output holds the closing text alone, terminal or not.
    void runTallyDuringARun_data()
    {
        QTest::addColumn<QString>("shownOn");
        QTest::newRow("window") << "window";
        QTest::newRow("terminal") << "terminal";
        QTest::newRow("file") << "file";
    }

    void runTallyDuringARun()
    {
        QFETCH(QString, shownOn);
        FaultServer server;
        qint64 total = 0;
        qint64 first = 0;
        for (const auto &[name, kib] : {std::pair<QByteArray, int>{"Manuals.zip", 300}, {"Profiles.zip", 500}}) {
            QByteArray noise(kib * 1024, Qt::Uninitialized);
            QRandomGenerator(kib).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            server.m_heldFiles[name] = ZipFixtureBytes({{"noise.bin", noise}});
            total += server.m_heldFiles[name].size();
            first = first > 0 ? first : total;
        }
        g_serverBaseUrl = server.BaseUrl() + "hold/";
        SetChoices(false, false, true, true);
        RecordingManager manager;
        Prepare(manager);
        // The sizes are asked for one at a time, beside the download: when a size arrives, the
        // server has seen no request for the next one yet, and it never has more than two
        // connections from the installer open.
        const auto heads = [&server]() {
            return int(std::count_if(server.m_requestHeads.begin(), server.m_requestHeads.end(),
                                     [](const QByteArray &head) { return head.startsWith("HEAD "); }));
        };
        QList<int> headsAtSizes;
        server.m_peakConnections = server.m_openConnections;
        connect(&manager.m_sizeProbe, &CSizeProbe::sizeKnown, this, [&]() {
            headsAtSizes << heads();
            if (headsAtSizes.size() == 2)
                server.Release();
        });
        if (shownOn == "file")
            server.Release();  // without a window or terminal no sizes are asked for
        CDlProgressBarWnd window(nullptr);
        QStringList atItemStart;
        if (shownOn == "window") {
            manager.m_downloader.m_progress = &window;
            connect(&manager, &CSetupManager::message, this, [&]() { atItemStart << window.m_runLabel->text(); });
        }
        const QString capture = m_work->path() + "/stderr";
        int terminal = -1;
        int outTerminal = -1;
        const int savedStderr = dup(STDERR_FILENO);
        const int savedStdout = dup(STDOUT_FILENO);
        if (shownOn == "terminal") {
            terminal = OpenTerminalAs(STDERR_FILENO);
            outTerminal = OpenTerminalAs(STDOUT_FILENO);
            QVERIFY(terminal >= 0 && outTerminal >= 0);
        } else if (shownOn == "file") {
            const int file = open(qPrintable(capture), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, STDERR_FILENO);
            close(file);
        }
        RunToEnd(manager, shownOn != "window");
        std::fflush(stdout);
        dup2(savedStderr, STDERR_FILENO);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStderr);
        close(savedStdout);
        QCOMPARE(manager.m_missing, QStringList());
        QCOMPARE(headsAtSizes, shownOn == "file" ? QList<int>() : QList<int>({1, 2}));
        QCOMPARE(heads(), shownOn == "file" ? 0 : 2);
        QVERIFY2(server.m_peakConnections <= 2, qPrintable(QString::number(server.m_peakConnections)));
        const QString whole = QString("%1 of %1 KiB").arg((total + 1023) / 1024);
        if (shownOn == "window") {
            QCOMPARE(atItemStart.size(), 3);  // two items and the closing text
            const QString secondStarts =
                QString("Item 2 of 2 · %1 of %2 KiB").arg((first + 1023) / 1024).arg((total + 1023) / 1024);
            QVERIFY2(atItemStart[1].startsWith(secondStarts), qPrintable(atItemStart[1]));
            QCOMPARE(window.m_runLabel->text(), "Item 2 of 2 · " + whole);
            return;
        }
        QByteArray written;
        if (terminal >= 0) {
            written = ReadTerminal(terminal);
            QCOMPARE(QString::fromUtf8(ReadTerminal(outTerminal)).remove('\r'), "Successfull ( " + InstallDir() + " ).\n");
        } else {
            written = ReadAll(capture);
        }
        const QStringList lines = QString::fromUtf8(written).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        if (shownOn == "file") {
            QCOMPARE(lines, QStringList());
            return;
        }
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("Item 1 of 2 · "), qPrintable(lines[0]));
        QCOMPARE(lines[1], "Item 2 of 2 · " + whole);
    }

    // The next item downloads while an archive is unpacked; messages, the missing list and
    // the outcome stay those of a run one item after the other. The window's cancel during an
    // unpack drops the running transfer at once and ends the run as failed once the unpack is
    // over; one between two items (as the next is announced) starts no transfer at all.
    void overlappedRunKeepsQueueOrder_data()
    {
        QTest::addColumn<QStringList>("failing");  // archives that fail to unpack
        QTest::addColumn<QStringList>("absent");   // items the server does not have
        QTest::addColumn<QString>("stop");         // during the first unpack: "transfer", "between" or none
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<int>("result");
        const auto run = [](const QStringList &skipUnpack) {
            QStringList messages;
            for (const QString name : {"Manuals", "Profiles", "Kestrel", "Quill"}) {
                messages << "Downloading " + name;
                if (!skipUnpack.contains(name))
                    messages << "Uncompress " + name;
            }
            return messages;
        };
        const QString done = "Successfull ( %1 ).";
        const QString warning = "\n\nWARNING - Missing files :\n\n";
        QTest::newRow("all arrive") << QStringList() << QStringList() << "" << run({}) + QStringList{done}
                                    << QStringList() << int(CSetupManager::Succeeded);
        QTest::newRow("one unpack fails")
            << QStringList{"Profiles.zip"} << QStringList() << "" << run({}) + QStringList{done + warning + "Profiles.zip"}
            << QStringList{"Profiles.zip"} << int(CSetupManager::MissingFiles);
        QTest::newRow("one download fails during an unpack")
            << QStringList() << QStringList{"Profiles.zip"} << ""
            << run({"Profiles"}) + QStringList{done + warning + "Profiles.zip"} << QStringList{"Profiles.zip"}
            << int(CSetupManager::MissingFiles);
        QTest::newRow("the last unpack fails")
            << QStringList{"Quill.zip"} << QStringList() << "" << run({}) + QStringList{done + warning + "Quill.zip"}
            << QStringList{"Quill.zip"} << int(CSetupManager::MissingFiles);
        QTest::newRow("the last download fails")
            << QStringList() << QStringList{"Quill.zip"} << "" << run({"Quill"}) + QStringList{done + warning + "Quill.zip"}
            << QStringList{"Quill.zip"} << int(CSetupManager::MissingFiles);
        const QStringList stopped = {"Downloading Manuals", "Uncompress Manuals", "Downloading Profiles", "Failed"};
        QTest::newRow("cancel during an unpack and a transfer") << QStringList() << QStringList() << "transfer"
                                                                << stopped << QStringList() << int(CSetupManager::Failed);
        QTest::newRow("cancel during an unpack, between two items")
            << QStringList() << QStringList() << "between" << stopped << QStringList() << int(CSetupManager::Failed);
    }

    void overlappedRunKeepsQueueOrder()
    {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, absent);
        QFETCH(QString, stop);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, missing);
        QFETCH(int, result);
        QTemporaryDir served;
        for (const QString name : {"Manuals.zip", "Profiles.zip", "Kestrel.zip", "Quill.zip"}) {
            if (absent.contains(name))
                continue;
            QByteArray noise(name == "Profiles.zip" ? 2 << 20 : 64 << 10, Qt::Uninitialized);
            QRandomGenerator(name.size()).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            QVERIFY(WriteZipFixture(served.path() + "/" + name, {{"noise.bin", noise}}));
        }
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", served.path()}) == 0);
        // Stopping needs Profiles still on its way when the first unpack is over.
        NginxServer nginx(served.path(), stop.isEmpty() ? QString() : "    limit_rate 512k;\n");
        QVERIFY2(nginx.Start(), qPrintable(nginx.ErrorText()));
        g_serverBaseUrl = nginx.BaseUrl();
        ChooseFourArchives();
        OverlappingManager manager;
        Prepare(manager);
        manager.m_failingArchives = failing;
        QSemaphore gate;
        if (!stop.isEmpty())
            manager.m_gate = &gate;
        QSignalSpy done(&manager, &CSetupManager::done);
        QSignalSpy canceled(&manager.m_downloader, &CDownloadManager::canceled);
        connect(&manager, &CSetupManager::message, this, [&](const QString &text) {
            if (stop == "between" && text == "Downloading Profiles")
                manager.RequestStop();
        });
        // "transfer": once Profiles' first bytes have arrived, on the next turn of the loop.
        bool cancelAsked = false;
        bool transferAndUnpackRan = false;
        connect(&manager.m_downloader, &CDownloadManager::received, this, [&]() {
            if (stop != "transfer" || cancelAsked || !manager.m_messages.contains("Downloading Profiles"))
                return;
            cancelAsked = true;
            QTimer::singleShot(0, this, [&]() {
                transferAndUnpackRan = !manager.m_downloader.m_ready && manager.UnpackRunning();
                manager.RequestStop();
            });
        });
        manager.StartInstall(false);
        if (stop == "transfer") {
            QVERIFY(canceled.wait(20000));
            QVERIFY(transferAndUnpackRan);
        }
        if (!stop.isEmpty()) {
            QTRY_VERIFY(manager.m_messages.contains("Downloading Profiles"));
            QCOMPARE(done.size(), 0);  // the unpack is not cut short
            gate.release(4);
        }
        if (done.isEmpty())
            QVERIFY(done.wait(20000));
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
        QCOMPARE(manager.m_messages.join('|'), messages.join('|').replace("%1", InstallDir()));
        QCOMPARE(manager.m_missing, missing);
        QCOMPARE(int(manager.m_result), result);
        // The unpacker's own words reach the report, not only "not installed".
        for (const CRunReport::Item &item : manager.ItemRecords())
            if (failing.contains(item.name))
                QCOMPARE(item.reason, QString("made to fail"));
        QVERIFY(manager.m_downloader.m_ready);
        QCOMPARE(QDir(SystemTemp()).entryList({"VxSetupTemp-*"}, QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        if (stop.isEmpty()) {
            QStringList overlapped;
            for (const QString &call : manager.m_calls.filter("Uncompress ")) {
                const QString name = call.mid(QString("Uncompress ").size());
                if (name != "Quill.zip")
                    overlapped << name;
            }
            QCOMPARE(manager.m_overlapped, overlapped);
        } else {
            QCOMPARE(manager.m_calls.filter("Uncompress"), QStringList{"Uncompress Manuals.zip"});
            QCOMPARE(nginx.AccessLog().filter("GET /Profiles.zip").isEmpty(), stop == "between");
        }
    }

    // While an item is placed in the background the next items are fetched and unpacked, but
    // placed one at a time in queue order; a placing that fails makes its item missing. The run
    // ends, or after a cancel stops, only once the placing in progress has ended.
    void backgroundPlacingLetsTransfersGoOn_data()
    {
        QTest::addColumn<bool>("cancel");  // during the first placing
        QTest::addColumn<QList<bool>>("placed");  // each item's placing succeeds
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<int>("result");
        QTest::newRow("all placed") << false << QList<bool>{true, true, true, true} << QStringList()
                                    << int(CSetupManager::Succeeded);
        QTest::newRow("a placing fails") << false << QList<bool>{true, false, true, true}
                                         << QStringList{"Profiles.zip"} << int(CSetupManager::MissingFiles);
        QTest::newRow("cancel during a placing") << true << QList<bool>{true, true, true, true} << QStringList()
                                                 << int(CSetupManager::Failed);
    }

    void backgroundPlacingLetsTransfersGoOn()
    {
        QFETCH(bool, cancel);
        QFETCH(QList<bool>, placed);
        QFETCH(QStringList, missing);
        QFETCH(int, result);
        const QStringList names = {"Manuals.zip", "Profiles.zip", "Kestrel.zip", "Quill.zip"};
        QTemporaryDir served;
        for (const QString &name : names)
            QVERIFY(WriteZipFixture(served.path() + "/" + name, {{name + ".txt", name.toUtf8()}}));
        QVERIFY(QProcess::execute("chmod", {"-R", "a+rX", served.path()}) == 0);
        NginxServer nginx(served.path());
        QVERIFY2(nginx.Start(), qPrintable(nginx.ErrorText()));
        g_serverBaseUrl = nginx.BaseUrl();
        ChooseFourArchives();
        BackgroundPlacingManager manager;
        Prepare(manager);
        QSemaphore gate(names.size());  // the unpacks end at once
        manager.m_gate = &gate;
        QStringList fetched;
        connect(&manager.m_downloader, &CDownloadManager::finished, this,
                [&]() { fetched << QFileInfo(manager.m_downloader.m_file).fileName(); });
        QSignalSpy done(&manager, &CSetupManager::done);
        manager.StartInstall(false);
        QTRY_COMPARE_WITH_TIMEOUT(manager.m_placing, 0, 20000);
        // The first item is still being placed: the next one arrives, and waits for its turn.
        QTRY_VERIFY_WITH_TIMEOUT(fetched.contains("Profiles.zip"), 20000);
        QCOMPARE(manager.m_placing, 0);
        QCOMPARE(manager.m_calls.filter("Uncompress"), QStringList{"Uncompress Manuals.zip"});
        if (cancel)
            manager.RequestStop();
        // Each placing in turn is ended here, until the run is over.
        QStringList order;
        while (done.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(manager.m_placing >= 0 || !done.isEmpty(), 20000);
            if (manager.m_placing < 0)
                break;
            order << names[manager.m_placing];
            manager.EndPlacing(placed[manager.m_placing]);
        }
        QCOMPARE(manager.m_placing, -1);  // the run did not end while an item was being placed
        QCOMPARE(done.size(), 1);
        QCOMPARE(int(manager.m_result), result);
        QCOMPARE(manager.m_missing, missing);
        // Placed in queue order: all of them, or after a cancel the first and the unpacks that
        // were over or running then.
        QCOMPARE(order, cancel ? QStringList(names.mid(0, order.size())) : names);
        QStringList calls;
        for (const QString &name : order)
            calls << "Uncompress " + name;
        QCOMPARE(manager.m_calls.filter("Uncompress"), calls);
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
        manager.Uninstall(false);
        QVERIFY(g_installSoftware && !g_corvinToolOnly && g_installManuals && g_installProfiles && g_installDrivers);
        QVERIFY(g_installMidi);  // left as it was
        QCOMPARE(manager.m_installDir, QString("/opt/Previous"));
        QCOMPARE(manager.m_calls, (QStringList{"Uninstall", "CleanPrevious"}));
    }
};

QTEST_MAIN(TestSetupManager)
#include "tst_setupmanager.moc"
