// The parts that let a run be interrupted and another finish the job: the one-pass merge of an
// unpacked tree into the install folder, the install folder's lock and the run folders' locks.
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/TestState.h"
#include "common/TreeNotation.h"
#include "install/CInstallLock.h"
#include "install/unix/CMacSetupManager.h"
#include "install/unix/CRunFolderLock.h"
#include "install/unix/CUnixSetupManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The merge command is the managers' own; it needs no manager to run.
struct Merge : CUnixSetupManager
{
    using CUnixSetupManager::MergeCommand;
};

struct MacManager : CMacSetupManager
{
    using CUnixSetupManager::StagePrefix;
};

bool RunMerge(const QString &tree, const QString &destination, const QProcessEnvironment &env)
{
    QProcess sh;
    sh.setProcessEnvironment(env);
    sh.start("sh", {"-c", Merge::MergeCommand(tree, destination)});
    return sh.waitForFinished(120000) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0;
}

// A program on PATH that notes each start in log, then runs the real one.
void WrapCommand(const QString &binDir, const QString &name, const QString &log)
{
    const QString real = QStandardPaths::findExecutable(name);
    QFile wrapper(binDir + "/" + name);
    QVERIFY(!real.isEmpty() && wrapper.open(QIODevice::WriteOnly));
    wrapper.write(QString("#!/bin/sh\necho %1 >> '%2'\nexec '%3' \"$@\"\n").arg(name, log, real).toUtf8());
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// flock(1) holds a lock on path (its command does not inherit it) while its command waits for
// input; the command says "locked" once the lock is held.
std::unique_ptr<QProcess> HoldLock(const QString &path)
{
    auto holder = std::make_unique<QProcess>();
    holder->start("flock", {"-o", path, "-c", "echo locked; read line"});
    if (!holder->waitForReadyRead(60000) || holder->readLine() != "locked\n")
        return nullptr;
    return holder;
}
}  // namespace

class TestRecoveryParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LoadShippedTranslations();
    }

    void merge_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file replaces file") << QStringList {"a=new"} << QStringList {"a=old", "b=stays"}
                                            << QStringList {"a=new", "b=stays"};
        QTest::newRow("folders merge at every depth")
            << QStringList {"d/x=1", "d/e/y=2"} << QStringList {"d/old=0", "d/e/z=3"}
            << QStringList {"d/", "d/e/", "d/e/y=2", "d/e/z=3", "d/old=0", "d/x=1"};
        QTest::newRow("folder replaces file") << QStringList {"d/x=1"} << QStringList {"d=file"}
                                              << QStringList {"d/", "d/x=1"};
        QTest::newRow("file replaces folder") << QStringList {"d=file"} << QStringList {"d/x=1"}
                                              << QStringList {"d=file"};
        QTest::newRow("link at a folder's name is replaced, not followed")
            << QStringList {"d/x=1"} << QStringList {"d->real", "real/", "real/kept=2"}
            << QStringList {"d/", "d/x=1", "real/", "real/kept=2"};
        QTest::newRow("link replaces folder and keeps its target")
            << QStringList {"lib.so->lib.so.5"} << QStringList {"lib.so/", "lib.so/x=1"}
            << QStringList {"lib.so->lib.so.5"};
        QTest::newRow("hidden names, spaces, dashes, globs and line breaks")
            << QStringList {".hidden=h", "..dots=d", "-n=dash", "a b=space", "*=star", "line\nbreak=lb", "[x]=br"}
            << QStringList {"-n=old", "*=old"}
            << QStringList {"*=star", "-n=dash", "..dots=d", ".hidden=h", "[x]=br", "a b=space", "line\nbreak=lb"};
        QTest::newRow("empty tree changes nothing") << QStringList {} << QStringList {"a=1"} << QStringList {"a=1"};
    }

    // The tree ends up in the install folder as the table says and is gone afterwards.
    void merge()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, expected);
        QTemporaryDir work;
        const QString stage = work.path() + "/stage";
        const QString inst = work.path() + "/inst";
        QVERIFY(QDir().mkpath(stage) && QDir().mkpath(inst));
        QVERIFY(MakeTree(stage, tree) && MakeTree(inst, installed));
        QVERIFY(RunMerge(stage, inst, QProcessEnvironment::systemEnvironment()));
        QCOMPARE(ListTree(inst), expected);
        QVERIFY(!QFileInfo::exists(stage));
    }

    // A link in the install folder at the merge's destination is never merged through.
    void destinationThatIsALinkIsRefused()
    {
        QTemporaryDir work;
        QVERIFY(MakeTree(work.path(), {"stage/a=1", "elsewhere/", "inst->elsewhere"}));
        QVERIFY(!RunMerge(work.path() + "/stage", work.path() + "/inst", QProcessEnvironment::systemEnvironment()));
        QCOMPARE(ListTree(work.path() + "/elsewhere"), QStringList());
    }

    // 5,000 top-level entries cost a few processes, not two each.
    void manyEntriesCostAFewProcesses()
    {
        QTemporaryDir work;
        const QString stage = work.path() + "/stage";
        const QString inst = work.path() + "/inst";
        QStringList tree = {"System/new=n"};
        QStringList installed = {"System/old=o"};
        for (int i = 0; i < 5000; ++i)
            tree << QString("entry%1=%1").arg(i);
        for (int i = 0; i < 100; ++i)
            installed << QString("entry%1=old").arg(i);
        QVERIFY(MakeTree(stage, tree) && MakeTree(inst, installed));
        QVERIFY(QDir().mkpath(work.path() + "/bin"));
        const QString log = work.path() + "/started";
        for (const char *name : {"mv", "rm"})
            WrapCommand(work.path() + "/bin", name, log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", work.path() + "/bin:" + env.value("PATH"));
        QVERIFY(RunMerge(stage, inst, env));
        QFile started(log);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> starts = started.readAll().split('\n');
        QVERIFY2(starts.count("mv") <= 3, qPrintable(QString::number(starts.count("mv"))));
        QVERIFY2(starts.count("rm") <= 3, qPrintable(QString::number(starts.count("rm"))));
        const QStringList merged = ListTree(inst);
        QCOMPARE(merged.size(), 5000 + 3);
        QVERIFY(merged.contains("entry0=0") && merged.contains("entry4999=4999"));
        QVERIFY(merged.contains("System/new=n") && merged.contains("System/old=o"));
    }

    // One holder at a time; a holder that was killed holds nothing.
    void installLockIsExclusive()
    {
        QTemporaryDir work;
        const QString path = work.path() + "/.vxsetup-solvane.lock";
        QVERIFY(MakeTree(work.path(), {".vxsetup-solvane.lock="}));
        CInstallLock first, second;
        QCOMPARE(first.Acquire(path), CInstallLock::Acquired);
        QCOMPARE(second.Acquire(path), CInstallLock::HeldByAnother);
        first.Release();
        QCOMPARE(second.Acquire(path), CInstallLock::Acquired);
        second.Release();
        auto holder = HoldLock(path);
        QVERIFY(holder);
        QCOMPARE(first.Acquire(path), CInstallLock::HeldByAnother);
        holder->kill();
        QVERIFY(holder->waitForFinished(60000));
        QCOMPARE(first.Acquire(path), CInstallLock::Acquired);
    }

    void installLockNeedsARealFile_data()
    {
        QTest::addColumn<QStringList>("made");
        QTest::newRow("missing") << QStringList {};
        QTest::newRow("link to a file") << QStringList {"target=", ".vxsetup-solvane.lock->target"};
        QTest::newRow("folder") << QStringList {".vxsetup-solvane.lock/"};
    }

    void installLockNeedsARealFile()
    {
        QFETCH(QStringList, made);
        QTemporaryDir work;
        QVERIFY(MakeTree(work.path(), made));
        CInstallLock lock;
        QCOMPARE(lock.Acquire(work.path() + "/.vxsetup-solvane.lock"), CInstallLock::Unusable);
        QVERIFY(!lock.Held());
    }

    // Only folders whose run is gone are removed: not one whose lock is held, not a link (nor
    // what it leads to), not one of another name.
    void deadRunFoldersAreRemoved()
    {
        QTemporaryDir work;
        QVERIFY(MakeTree(work.path(), {"VxSetupTemp-dead/file=x", "VxSetupTemp-dead/sub/deeper=y", "VxSetupTemp-alive/f=1",
                                       "elsewhere/kept=k", "VxSetupTemp-link->elsewhere", "Other-dead/f=2"}));
        auto holder = HoldLock(work.path() + "/VxSetupTemp-alive");
        QVERIFY(holder);
        const QStringList removed = CRunFolderLock::RemoveDeadFolders(work.path(), "VxSetupTemp-");
        QCOMPARE(removed, QStringList {work.path() + "/VxSetupTemp-dead"});
        QCOMPARE(ListTree(work.path()), (QStringList {"Other-dead/", "Other-dead/f=2", "VxSetupTemp-alive/",
                                                      "VxSetupTemp-alive/f=1", "VxSetupTemp-link->elsewhere",
                                                      "elsewhere/", "elsewhere/kept=k"}));
        holder->kill();
        QVERIFY(holder->waitForFinished(60000));
        QCOMPARE(CRunFolderLock::RemoveDeadFolders(work.path(), "VxSetupTemp-"),
                 QStringList {work.path() + "/VxSetupTemp-alive"});
    }

    // A run folder locked by its run is not removed by another run's cleanup; one removed before
    // it was locked cannot be locked (the run then makes a new one).
    void runFolderLockSeesARemovedFolder()
    {
        QTemporaryDir work;
        const QString folder = work.path() + "/VxSetupTemp-mine";
        QVERIFY(QDir().mkpath(folder));
        CRunFolderLock lock;
        QVERIFY(lock.Lock(folder));
        QCOMPARE(CRunFolderLock::RemoveDeadFolders(work.path(), "VxSetupTemp-"), QStringList());
        QVERIFY(QFileInfo(folder).isDir());
        lock.Release();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(!lock.Lock(folder));
        QVERIFY(MakeTree(work.path(), {"real/", "VxSetupTemp-link->real"}));
        QVERIFY(!lock.Lock(work.path() + "/VxSetupTemp-link"));
    }

    // A run (here the macOS one, which works with the user's rights) removes what killed runs
    // left: its install folder's staging folders (and an older installer's, whose names carry
    // no tag) and this user's dead temporary folders, not a live one and not another install
    // folder's. A run refused by the lock removes nothing.
    void runRemovesLeftoversOfKilledRuns_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("install folder free") << false;
        QTest::newRow("another run holds the install folder") << true;
    }

    void runRemovesLeftoversOfKilledRuns()
    {
        QFETCH(bool, lockHeld);
        QTemporaryDir work;
        const QString home = work.path() + "/home";
        const QString tmp = work.path() + "/tmp";
        qputenv("HOME", home.toUtf8());
        qputenv("TMPDIR", tmp.toUtf8());
        ResetSharedState();
        SetBrand(BrandRow("solvane"));
        g_installSoftware = g_installManuals = g_installProfiles = g_installDrivers = false;  // nothing to fetch
        MacManager manager;
        const QString stage = manager.StagePrefix() + "abc123";
        QVERIFY(MakeTree(work.path(), {stage.mid(work.path().size() + 1) + "/unpacked/Kestrel.app/x=1",
                                       "home/Documents/.VxSetupStage-0000ffff-abc123/other=2",
                                       "home/Documents/.VxSetupStage-Older1/x=6",
                                       "home/Documents/Solvane/Kestrel.app/y=3",
                                       "tmp/VxSetupTemp-dead1/f=4", "tmp/VxSetupTemp-alive/f=5"}));
        auto alive = HoldLock(tmp + "/VxSetupTemp-alive");
        QVERIFY(alive);
        CInstallLock otherRun;
        // The macOS lock of an install folder: named by the SHA-1 of its path, in the state area.
        const QByteArray tag = QCryptographicHash::hash((home + "/Documents/Solvane").toUtf8(), QCryptographicHash::Sha1);
        const QString lock = home + "/Library/Application Support/vxsetup/locks/" + tag.toHex().left(16) + ".lock";
        QVERIFY(MakeTree(work.path(), {lock.mid(work.path().size() + 1) + "="}));
        if (lockHeld)
            QCOMPARE(otherRun.Acquire(lock), CInstallLock::Acquired);
        QSignalSpy done(&manager, &CSetupManager::done);
        manager.StartInstall(true);
        QCOMPARE(done.size(), 1);
        manager.RemoveTempDir();
        QCOMPARE(manager.m_result, lockHeld ? CSetupManager::AnotherRun : CSetupManager::Succeeded);
        QCOMPARE(QFileInfo::exists(stage), lockHeld);
        QCOMPARE(QFileInfo::exists(home + "/Documents/.VxSetupStage-Older1"), lockHeld);  // an older installer's
        QCOMPARE(QFileInfo::exists(tmp + "/VxSetupTemp-dead1"), lockHeld);
        QVERIFY(QFileInfo::exists(tmp + "/VxSetupTemp-alive/f"));
        QVERIFY(QFileInfo::exists(home + "/Documents/.VxSetupStage-0000ffff-abc123/other"));
        QVERIFY(QFileInfo::exists(home + "/Documents/Solvane/Kestrel.app/y"));
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), lockHeld ? 2 : 1);
        qunsetenv("TMPDIR");
    }
};

QTEST_MAIN(TestRecoveryParts)
#include "tst_recoveryparts.moc"
