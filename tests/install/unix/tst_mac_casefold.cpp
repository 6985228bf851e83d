// The macOS installation on a case-insensitive, case-preserving volume, as a Mac's own disk is
// (APFS and HFS+ by default): a FUSE view of a folder (vx_casefold, casefold_fs.cpp) mounted
// inside scripts/sandbox, as root. First the view itself is held against what ls, mv and rm do on
// such a volume, then the macOS manager's merge into place runs on it, then tst_mac_e2e whole.
#include "common/TestState.h"
#include "install/unix/CMacSetupManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {
// The sandbox's /tmp is a tmpfs of its own (tests/app/program_e2e.sh).
const QString Base = "/tmp/vxcasefold";
const QString Backing = Base + "/backing";
const QString Volume = Base + "/volume";

// The macOS manager with its merge into place in reach.
class MergingManager : public CMacSetupManager
{
public:
    using CMacSetupManager::MoveIntoPlaceCommand;
};
}  // namespace

class TestMacCaseFold : public QObject
{
    Q_OBJECT

private:
    static QString Sh(const QString &command, const QString &dir = "/", int *code = nullptr)
    {
        QProcess sh;
        sh.setWorkingDirectory(dir);
        sh.start("sh", {"-c", command});
        sh.waitForFinished(-1);
        if (code)
            *code = sh.exitCode();
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see tests/app/program_e2e.sh)");
        QVERIFY(QDir().mkpath(Backing) && QDir().mkpath(Volume));
        // Returns once the mount stands; the file system serves it in the background until it
        // is unmounted or this test ends.
        int code = -1;
        const QString out = Sh(qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/vx_casefold/vx_casefold " + Backing
                                   + " " + Volume + " " + QString::number(QCoreApplication::applicationPid()),
                               "/", &code);
        QVERIFY2(code == 0, qPrintable(out));
        QCOMPARE(Sh("stat -f -c %T " + Volume), QString("fuseblk\n"));
    }

    void cleanupTestCase()
    {
        if (QFileInfo(Volume).isDir())
            Sh("umount " + Volume + "; rm -rf " + Base);
    }

    // Each row starts in an empty folder of the volume; the output is what a Mac's volume gives.
    void volumeBehavesLikeAMacs_data()
    {
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a name finds its entry in any case")
            << "mkdir QUILL.app && echo hi > QUILL.app/f && cat quill.app/F && ls" << "hi\nQUILL.app\n";
        QTest::newRow("two spellings are one file")
            << "mkdir QUILL.app && [ QUILL.app -ef Quill.app ] && echo same" << "same\n";
        QTest::newRow("a new entry keeps its spelling; another spelling is not a second one")
            << "mkdir Quill.app && { mkdir QUILL.app 2>/dev/null || echo exists; } && ls" << "exists\nQuill.app\n";
        QTest::newRow("writing through another spelling writes the one file")
            << "echo one > Readme && echo two > README && cat readme && ls" << "two\nReadme\n";
        QTest::newRow("a rename through another name ends in the new spelling")
            << "mkdir QUILL.app && touch QUILL.app/f && mv QUILL.app t && mv t Quill.app && ls && ls quill.app"
            << "Quill.app\nf\n";
        QTest::newRow("mv onto the same folder in another spelling moves it into itself")
            << "mkdir QUILL.app && { mv -f QUILL.app Quill.app 2>/dev/null || echo refused; } && ls" << "refused\nQUILL.app\n";
        QTest::newRow("rm in another spelling removes the entry")
            << "mkdir -p QUILL.app/Contents && rm -rf Quill.app && ls -A | wc -l" << "0\n";
        QTest::newRow("the old remove-then-move loses the bundle")
            << "mkdir QUILL.app && { [ -d QUILL.app ] && rm -rf -- Quill.app && mv -f -- QUILL.app Quill.app; } 2>/dev/null;"
               " ls -A | wc -l"
            << "0\n";
        QTest::newRow("a link is read in any spelling")
            << "touch Target && ln -s Target Link && readlink link && [ -f LINK ] && echo file" << "Target\nfile\n";
        // "é" composed is \303\251 (NFC), decomposed e\314\201 (NFD); "É" composed is \303\211.
        QTest::newRow("the NFC and NFD spellings of a name are one entry")
            << "mkdir 'Caf\303\251.app' && { mkdir 'Cafe\314\201.app' 2>/dev/null || echo exists; } && "
               "echo hi > 'Cafe\314\201.app/f' && cat 'Caf\303\251.app/f' && ls"
            << QString::fromUtf8("exists\nhi\nCaf\xc3\xa9.app\n");
        QTest::newRow("a capital beyond ASCII finds its small letter")
            << "echo hi > '\303\251t\303\251' && cat '\303\211T\303\211' && ls" << QString::fromUtf8("hi\n\xc3\xa9t\xc3\xa9\n");
        QTest::newRow("a decomposed capital finds the composed small letter")
            << "echo hi > 'No\303\253l' && cat 'NOE\314\210L' && rm 'NOE\314\210L' && ls -A | wc -l" << "hi\n0\n";
        QTest::newRow("a rename onto another entry in another spelling replaces it")
            << "echo new > a && echo old > B && mv -f a b && ls | wc -l && cat B" << "1\nnew\n";
    }

    void volumeBehavesLikeAMacs()
    {
        QFETCH(QString, commands);
        QFETCH(QString, expected);
        const QString dir = Volume + "/" + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(dir));
        QCOMPARE(Sh(commands, dir), expected);
        QVERIFY(QDir(dir).removeRecursively());
    }

    // An unpacked tree merges into the install folder: a name there in another spelling is the
    // same entry, so a folder merges into it and a file or a link replaces it; a link is never
    // followed.
    void mergeIntoPlace_data()
    {
        QTest::addColumn<QString>("before");    // commands that make the install folder's content
        QTest::addColumn<QString>("tree");      // and the unpacked tree's
        QTest::addColumn<QString>("check");     // commands run after the merge
        QTest::addColumn<QString>("expected");  // and what they print
        QTest::newRow("a folder in another spelling merges into the one there")
            << "mkdir -p quill.app/Contents && echo old > quill.app/Contents/old"
            << "mkdir -p QUILL.app/Contents && echo new > QUILL.app/Contents/new"
            << "cat inst/QUILL.APP/Contents/new inst/Quill.app/Contents/old && ls -AR inst"
            << "new\nold\ninst:\nquill.app\n\ninst/quill.app:\nContents\n\ninst/quill.app/Contents:\nnew\nold\n";
        QTest::newRow("a file in another spelling is replaced")
            << "echo old > Readme" << "echo new > README" << "cat inst/readme && ls -A inst" << "new\nREADME\n";
        QTest::newRow("a link in another spelling is replaced, not followed")
            << "mkdir ../outside && ln -s ../outside tools" << "mkdir Tools && echo x > Tools/x"
            << "ls -A outside | wc -l && [ ! -h inst/tools ] && ls -AR inst" << "0\ninst:\nTools\n\ninst/Tools:\nx\n";
    }

    void mergeIntoPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, tree);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        const QString dir = Volume + "/merge";
        QVERIFY(QDir().mkpath(dir + "/inst") && QDir().mkpath(dir + "/tree"));
        int code = -1;
        const QString made = Sh("cd inst && " + before + " && cd ../tree && " + tree, dir, &code);
        QVERIFY2(code == 0, qPrintable(made));
        ResetSharedState();
        MergingManager manager;
        QVERIFY(manager.Execute(manager.MoveIntoPlaceCommand(dir + "/tree", dir + "/inst"), false).ok);
        QVERIFY(!QFileInfo::exists(dir + "/tree"));
        QCOMPARE(Sh(check, dir), expected);
        QVERIFY(QDir(dir).removeRecursively());
    }

    // The whole macOS flow (unpacking and merging into place, the post-install renames, the
    // aliases, a second installation over the first, the window, the uninstallation) on the volume.
    void macInstallationOnTheVolume()
    {
        const QString root = Volume + "/e2e";
        QVERIFY(QDir().mkpath(root));
        QProcess test;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VX_MAC_E2E_ROOT", root);
        test.setProcessEnvironment(env);
        test.setProcessChannelMode(QProcess::MergedChannels);
        test.start(qEnvironmentVariable("VX_BINARY_DIR") + "/tests/bin/tst_mac_e2e/tst_mac_e2e", QStringList());
        QVERIFY(test.waitForFinished(-1));
        const QString out = QString::fromUtf8(test.readAll());
        QVERIFY2(test.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(" passed, 0 failed, 0 skipped"), qPrintable(out));
        QVERIFY(QDir(root).removeRecursively());
    }
};

QTEST_MAIN(TestMacCaseFold)
#include "tst_mac_casefold.moc"
