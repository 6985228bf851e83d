// An update swaps a package in with the commands the managers run: nothing of the installed
// version goes before the new one is in place and its receipt written, a user's files stay, and
// a swap killed (or failing) at any of its steps is finished or undone by what the next run
// does, so that the package is wholly the old version or wholly the new one.
#include "common/TreeNotation.h"
#include "install/CInstalledState.h"
#include "install/unix/SwapScript.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QStringList Version1 = {"Kestrel=v1", "Manuals/", "Manuals/Kestrel.txt=manual v1", "Old/",
                              "Old/only-in-v1.txt=old", "current->Kestrel"};
const QStringList Version2 = {"Kestrel=v2", "Manuals/", "Manuals/Kestrel.txt=manual v2", "New/",
                              "New/added.txt=new", "current->Kestrel"};
// Files of the user's, named as the old cleanup's patterns would have matched them.
const QStringList UserFiles = {"notes.txt=mine", "Manuals/camera.pdf=mine", "Old/keep-me.txt=mine"};
const QStringList Version1WithUserFiles = {"Kestrel=v1", "Manuals/", "Manuals/Kestrel.txt=manual v1",
                                           "Manuals/camera.pdf=mine", "Old/", "Old/keep-me.txt=mine",
                                           "Old/only-in-v1.txt=old", "current->Kestrel", "notes.txt=mine"};
const QStringList Version2WithUserFiles = {"Kestrel=v2", "Manuals/", "Manuals/Kestrel.txt=manual v2",
                                           "Manuals/camera.pdf=mine", "New/", "New/added.txt=new", "Old/",
                                           "Old/keep-me.txt=mine", "current->Kestrel", "notes.txt=mine"};

// mv, rm, rmdir and cp as the swap runs them, counted; at the call VX_STOP_AT the whole swap
// is killed (kill) or that command fails as on a full disk (fail), before it acts.
const char *const CountingTool =
    "#!/bin/sh\n"
    "n=$(($(cat \"$VX_COUNT\") + 1)); echo $n > \"$VX_COUNT\"\n"
    "if [ \"$n\" = \"$VX_STOP_AT\" ]; then\n"
    "  echo \"$n ${0##*/} $*\" >> \"$VX_COUNT.stopped\"\n"
    "  if [ \"$VX_STOP_HOW\" = kill ]; then kill -9 0; fi\n"
    "  exit 1\n"
    "fi\n"
    "exec \"$VX_REAL_BIN/${0##*/}\" \"$@\"\n";
}  // namespace

class TestSwap : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QString m_root, m_stage, m_receipts;

    // Runs a command in a process group of its own, with the counting tools first on the PATH.
    int Run(const QString &command, int stopAt = 0, const QString &how = QString())
    {
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", m_work.path() + "/tools:" + env.value("PATH"));
        env.insert("VX_COUNT", m_work.path() + "/count");
        env.insert("VX_STOP_AT", QString::number(stopAt));
        env.insert("VX_STOP_HOW", how);
        env.insert("VX_REAL_BIN", QFileInfo(QStandardPaths::findExecutable("mv")).path());
        sh.setProcessEnvironment(env);
        sh.start("setsid", {"-w", "sh", "-c", command});
        sh.waitForFinished(-1);
        return sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
    }

    QByteArray Stopped() const
    {
        QFile file(m_work.path() + "/count.stopped");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }

    // The managers' swap of one package version: unpacked into the staging folder, listed,
    // planned from the receipts and run.
    int Swap(const QStringList &tree, const QString &version, int stopAt = 0, const QString &how = QString())
    {
        const QString unpacked = m_stage + "/unpacked-Kestrel.zip";
        CInstalledState state;
        state.SetFolder(m_receipts);
        CReceipt receipt;
        receipt.m_package = "Kestrel.zip";
        receipt.m_source = "Lin/Kestrel.zip";
        receipt.m_version = version;
        receipt.m_root = m_root;
        QString error;
        CInstalledState::Swap swap;
        if (!MakeTree(unpacked, tree) || !state.Load().isEmpty() || !CReceipt::ListTree(unpacked, &receipt.m_entries, &error)
            || !state.PrepareSwap(m_stage, unpacked, receipt, &swap, &error))
            return -2;
        return Run(SwapCommand(swap, unpacked), stopAt, how);
    }

    // What the next run does with what a swap left: finish it when its receipt was installed,
    // undo it otherwise (the manager undoes a failed swap the same way at once).
    void Recover()
    {
        CInstalledState state;
        state.SetFolder(m_receipts);
        for (const CInstalledState::Swap &swap : CInstalledState::InterruptedSwaps(m_stage)) {
            QString added, error;
            if (CInstalledState::SwapCompleted(swap)) {
                QCOMPARE(Run(FinishSwapCommand(swap)), 0);
            } else {
                QVERIFY2(state.PrepareUndo(swap, &added, &error), qPrintable(error));
                QCOMPARE(Run(UndoSwapCommand(swap, added)), 0);
            }
        }
    }

    QString InstalledVersion()
    {
        CReceipt receipt;
        QString error;
        if (!receipt.Load(m_receipts + "/Kestrel.zip.receipt", &error))
            return error;
        const QStringList differences = receipt.Differences();
        return differences.isEmpty() ? receipt.m_version : differences.join("; ");
    }

private slots:
    void init()
    {
        QVERIFY(QDir(m_work.path()).removeRecursively() && QDir().mkpath(m_work.path() + "/tools"));
        m_root = m_work.path() + "/inst";
        m_stage = m_work.path() + "/stage";
        m_receipts = m_work.path() + "/receipts";
        QVERIFY(MakeTree(m_work.path(), {"inst/", "stage/", "count=0"}));
        for (const char *tool : {"mv", "rm", "rmdir", "cp"}) {
            QFile file(m_work.path() + "/tools/" + QString(tool));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(CountingTool) > 0);
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
    }

    void updateKeepsUserFilesAndRetiresTheRest()
    {
        QCOMPARE(Swap(Version1, "1.0"), 0);
        QVERIFY(MakeTree(m_root, UserFiles));
        QCOMPARE(ListTree(m_root), Version1WithUserFiles);
        QCOMPARE(InstalledVersion(), QString("1.0"));
        QCOMPARE(Swap(Version2, "2.0"), 0);
        QCOMPARE(ListTree(m_root), Version2WithUserFiles);
        QCOMPARE(InstalledVersion(), QString("2.0"));
        QCOMPARE(ListTree(m_stage), QStringList());  // no plan, backup or tree left behind
    }

    // The uninstallation's removal: what the receipt lists, folders only when empty.
    void removalTakesOnlyWhatTheReceiptLists()
    {
        QCOMPARE(Swap(Version2, "2.0"), 0);
        QVERIFY(MakeTree(m_root, UserFiles));
        CReceipt receipt;
        QString error;
        QVERIFY(receipt.Load(m_receipts + "/Kestrel.zip.receipt", &error));
        QVERIFY(CInstalledState::WritePathList(m_work.path() + "/remove", receipt.RemovalOrder(), &error));
        QCOMPARE(Run(RemoveListedCommand(m_root, m_work.path() + "/remove")), 0);
        QCOMPARE(ListTree(m_root), (QStringList{"Manuals/", "Manuals/camera.pdf=mine", "Old/", "Old/keep-me.txt=mine",
                                                "notes.txt=mine"}));
    }

    // The swap from 1.0 to 2.0 makes these calls of mv, rm, rmdir and cp, in this order:
    //  1 mv   the replaced Kestrel and current link into the backup
    //  2 mv   the new Kestrel, New/ and current link into place
    //  3 mv   the replaced Manuals/Kestrel.txt into the backup
    //  4 mv   the new Manuals/Kestrel.txt into place
    //  5 mv   the retired Old/only-in-v1.txt into the backup
    //  6 rm   a receipt left half written before
    //  7 cp   the receipt, written aside
    //  8 mv   the receipt renamed into place: from here on the swap is complete
    //  9 rm   the journal: nothing is left to finish or undo
    // 10 rm   the backup and the unpacked tree
    // 11 rmdir the retired folder Old (it holds a user's file: it stays)
    // 12 rm   the plan files
    void interruptedSwapEndsWhole_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QString>("version");
        QTest::newRow("killed before the backup") << 1 << "kill" << QByteArray("mv") << "1.0";
        QTest::newRow("killed between backup and placing") << 2 << "kill" << QByteArray("mv") << "1.0";
        QTest::newRow("killed halfway through placing") << 3 << "kill" << QByteArray("mv") << "1.0";
        QTest::newRow("killed while retiring") << 5 << "kill" << QByteArray("mv") << "1.0";
        QTest::newRow("killed after placing, before the receipt") << 6 << "kill" << QByteArray("rm") << "1.0";
        QTest::newRow("killed during the receipt's write") << 8 << "kill" << QByteArray("mv") << "1.0";
        QTest::newRow("killed after the receipt") << 9 << "kill" << QByteArray("rm") << "2.0";
        QTest::newRow("killed removing the backup") << 10 << "kill" << QByteArray("rm") << "2.0";
        QTest::newRow("killed while removing the retired folders") << 11 << "kill" << QByteArray("rmdir") << "2.0";
        QTest::newRow("disk full while placing") << 4 << "fail" << QByteArray("mv") << "1.0";
        QTest::newRow("disk full while writing the receipt") << 7 << "fail" << QByteArray("cp") << "1.0";
    }

    void interruptedSwapEndsWhole()
    {
        QFETCH(int, stopAt);
        QFETCH(QString, how);
        QFETCH(QByteArray, tool);
        QFETCH(QString, version);
        QCOMPARE(Swap(Version1, "1.0"), 0);
        QVERIFY(MakeTree(m_root, UserFiles));
        QVERIFY(MakeTree(m_work.path(), {"count=0"}));
        QVERIFY(Swap(Version2, "2.0", stopAt, how) != 0 || stopAt > 8);
        QCOMPARE(Stopped().split(' ').mid(0, 2), (QList<QByteArray>{QByteArray::number(stopAt), tool}));
        Recover();
        QCOMPARE(ListTree(m_root), version == "1.0" ? Version1WithUserFiles : Version2WithUserFiles);
        QCOMPARE(InstalledVersion(), version);
        QCOMPARE(CInstalledState::InterruptedSwaps(m_stage).size(), 0);
        // and the next update goes through
        QVERIFY(QDir(m_stage).removeRecursively() && QDir().mkpath(m_stage));
        QCOMPARE(Swap(Version2, "2.0"), 0);
        QCOMPARE(ListTree(m_root), Version2WithUserFiles);
    }

    // A swap killed halfway whose new receipt equals the installed one (the same version placed
    // again), or one with no receipt before it (the first run over an older installation), is
    // undone from its journal and its tree: nothing it did not place goes.
    void interruptedSwapWithoutAnOlderReceipt_data()
    {
        QTest::addColumn<bool>("reinstall");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the same version again") << true << Version2WithUserFiles;
        QTest::newRow("first receipt over an older installation") << false << Version1WithUserFiles;
    }

    void interruptedSwapWithoutAnOlderReceipt()
    {
        QFETCH(bool, reinstall);
        QFETCH(QStringList, expected);
        if (reinstall)
            QCOMPARE(Swap(Version2, "2.0"), 0);
        else
            QVERIFY(MakeTree(m_root, Version1));
        QVERIFY(MakeTree(m_root, UserFiles));
        QVERIFY(MakeTree(m_work.path(), {"count=0"}));
        QVERIFY(Swap(Version2, "2.0", 3, "kill") != 0);
        QCOMPARE(Stopped().split(' ').mid(0, 2), (QList<QByteArray>{"3", "mv"}));
        Recover();
        QCOMPARE(ListTree(m_root), expected);
        QCOMPARE(QFile::exists(m_receipts + "/Kestrel.zip.receipt"), reinstall);
    }

    // A link the new version holds where the old one had a folder leads no step elsewhere: what
    // the old version listed below the folder is not looked for through the link.
    void retiringDoesNotFollowALinkAbove()
    {
        QVERIFY(MakeTree(m_root, {"Orbis=another package's"}));
        QCOMPARE(Swap({"Kestrel=v1", "d/", "d/Orbis=old"}, "1.0"), 0);
        QCOMPARE(Swap({"Kestrel=v2", "d->."}, "2.0"), 0);
        // "d->": the link to its own folder, as the notation shows it
        QCOMPARE(ListTree(m_root), (QStringList{"Kestrel=v2", "Orbis=another package's", "d->"}));
    }
};

QTEST_GUILESS_MAIN(TestSwap)
#include "tst_swap.moc"
