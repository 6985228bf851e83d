#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/PlistReader.h"
#include "common/TestState.h"
#include "install/ItemCheck.h"
#include "install/unix/CMacSetupManager.h"
#include "install/unix/MacListings.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The folder the manager derives when HOME is /Users/ann. The listings contain it literally, so
// tests that compare them set that HOME first.
const QString ListingInstallDir = "/Users/ann/Documents/Solvane";
const QString ListingTempDir = "/tmp/VxSetupTemp-a1B2c3";
// The constants also serve as indexes into g_apps, HostileNames and the lists in Arrived(), so all
// of these must keep the same order.
const QList<int> Everything = {Kestrel, Orbis, Orbis2, Quill, Nimbus, Vesper};

// Names a brand can give: shell and XML specials, a name equal to the bundle's own, characters
// XML 1.0 does not allow and a "/".
const QStringList HostileNames = {"My \"Show\" & <Co> 'live'", "Orbis", "Cost $HOME `id` 100% back\\slash\\",
                                  QString::fromUtf8("O2 <&> \x01\x1b\xef\xbf\xbe"), "Light/Sound",
                                  "Vesper"};

// A file that cannot be opened gives "<missing>", so a comparison with an empty string passes only
// if the file exists and is empty.
QString Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

// The parent folders are made before the file is opened, because QFile creates no folders. The
// result is false as soon as one step fails or fewer bytes are taken than given.
bool Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Arguments go to sh as a list, so no outer shell interprets quotes or dollar signs in them.
// Standard output comes first in the result, then standard error.
QString Shell(const QStringList &args, int *exitCode = nullptr, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess sh;
    sh.setProcessEnvironment(env);
    sh.start("sh", args);
    sh.waitForFinished(20000);
    if (exitCode)
        *exitCode = sh.exitCode();
    return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
}

// Copies each chosen application's displayName into selectedName, so display names changed after
// this call do not reach the selection. Applications not in the list get a null name.
void Choose(const QList<int> &apps, bool corvinTool, bool corvinToolOnly, bool manuals)
{
    for (int i = 0; i < AppCount; ++i)
        g_apps[i].selectedName = apps.contains(i) ? g_apps[i].displayName : QString();
    // This is separate from g_corvinToolOnly: a caller can set either one without the other.
    g_corvinToolSelected = corvinTool ? g_corvinToolName : QString();
    g_corvinToolOnly = corvinToolOnly;
    g_installSoftware = true;
    g_installManuals = manuals;
}

// The items an installation of these choices fetches, as if each had arrived; minus failed.
QStringList Arrived(const QList<int> &apps, const QStringList &failed)
{
    const QStringList packages = {"Kestrel.zip", "Orbis.zip", "Orbis2.zip", "QUILL.zip", "Nimbus.zip", "Vesper.zip"};
    // Vesper has no icon, so its slot is empty and its choice adds an empty name. {Vesper} with
    // nothing failed gives nine entries: the six common ones, "Vesper.zip", "" and "Setup.zip".
    const QStringList icons = {"Kestrel.icns", "Orbis.icns", "Orbis2.icns", "Quill.icns", "Nimbus.icns", ""};
    QStringList items = {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Tools.zip", "Misc.zip"};
    for (int app : apps)
        items << packages[app] << icons[app];
    items << "Setup.zip";
    // Removal comes last so that it can also take out the common items and Setup.zip. A failed
    // "Kestrel.zip" still leaves "Kestrel.icns" in the list.
    for (const QString &item : failed)
        items.removeAll(item);
    return items;
}

}  // namespace

class TestMacScripts : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_bin;  // stand-in programs, first on PATH

    void SetHome(const QString &home) { qputenv("HOME", home.toUtf8()); }

    // An installation folder as the downloads leave it: the unpacked bundles and the fetched
    // brand file and icons.
    void PlaceDownloads(const QString &inst)
    {
        // These are the names inside the packages, not the brand's: QUILL and Setup get their
        // final names only from the post-install script.
        for (const QString bundle : {"Kestrel", "Orbis", "Orbis2", "QUILL", "Nimbus", "Vesper", "Setup"}) {
            QVERIFY(Write(inst + "/" + bundle + ".app/Contents/MacOS/" + bundle, "#!/bin/sh\n"));
            QVERIFY(QDir().mkpath(inst + "/" + bundle + ".app/Contents/Resources"));
        }
        QVERIFY(Write(inst + "/solvane.cfg", "brand\n"));
        // Each icon's content is its own name, which lets a test tell which icon ended up in a
        // bundle.
        for (const QString icon : {"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus"})
            QVERIFY(Write(inst + "/" + icon + ".icns", icon.toUtf8()));
    }

private slots:
    void initTestCase()
    {
        LoadShippedTranslations();
        QVERIFY(m_home.isValid());
        // With this set, a lookup of the user's folders could read the configuration of whoever
        // runs the tests instead of the one below the HOME set here.
        qunsetenv("XDG_CONFIG_HOME");
        m_bin = m_home.path() + "/bin";
        QVERIFY(QDir().mkpath(m_bin));
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/install/unix/osascript", m_bin + "/osascript"));
        // The old PATH stays behind the new folder, so sh, mv and the other real tools are still
        // found.
        qputenv("PATH", (m_bin + ":" + qEnvironmentVariable("PATH")).toUtf8());
    }

    void init()
    {
        // The selections, brand and names are globals that outlive a test, so each row starts by
        // resetting them.
        ResetSharedState();
        SetBrand(1);
        SetHome(m_home.path() + "/home");
        // Set after SetBrand(), so the tests have these names whatever the brand brings. "Kestrel
        // Live" differs from the unpacked Kestrel.app, so its bundle needs a rename.
        const QStringList names = {"Kestrel Live", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"};
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = names[i];
    }

    void defaultsFollowTheUsersFolders()
    {
        SetHome("/Users/ann");
        CMacSetupManager manager;
        QCOMPARE(manager.m_installDir, ListingInstallDir);
        QCOMPARE(CMacSetupManager::InstallLogPath(), QString("/Users/ann/Library/Application Support/vxsetup/solvane/install.log"));
    }

    // The install folder comes from the log in the state area; an installation made while the
    // log was kept in Documents is still found, and the newer log wins over it.
    void installLogFoundWhereItWasKept_data()
    {
        QTest::addColumn<QStringList>("logs");  // RELATIVE-PATH=CONTENT below the home
        QTest::addColumn<QString>("previousDir");
        QTest::newRow("in the state area")
            << QStringList{"Library/Application Support/vxsetup/solvane/install.log=Path=/Users/ann/Apps/Solvane"}
            << "/Users/ann/Apps/Solvane";
        QTest::newRow("only in Documents, by an older installer")
            << QStringList{"Documents/Solvane.log=Path=/Users/ann/Old/Solvane\nManifest=7 http://h/"}
            << "/Users/ann/Old/Solvane";
        QTest::newRow("in both: the state area's")
            << QStringList{"Documents/Solvane.log=Path=/Users/ann/Old/Solvane",
                           "Library/Application Support/vxsetup/solvane/install.log=Path=/Users/ann/Apps/Solvane"}
            << "/Users/ann/Apps/Solvane";
        QTest::newRow("none") << QStringList() << "";
    }

    void installLogFoundWhereItWasKept()
    {
        QFETCH(QStringList, logs);
        QFETCH(QString, previousDir);
        QTemporaryDir home;
        SetHome(home.path());
        for (const QString &log : logs)
            QVERIFY(Write(home.path() + "/" + log.section('=', 0, 0), log.section('=', 1).toUtf8()));
        CMacSetupManager manager;
        manager.LoadInstallLog();
        QCOMPARE(manager.m_previousDir, previousDir);
    }

    void queueForChoices_data()
    {
        QTest::addColumn<QList<int>>("apps");
        QTest::addColumn<bool>("corvinToolOnly");
        QTest::addColumn<QStringList>("queue");  // after Firmwares.zip, Firmwares.ini, solvane.cfg
        // A package is followed directly by its icon, and Vesper has none. The packages keep their
        // own names: the display name "Kestrel Live" still fetches Kestrel.zip.
        QTest::newRow("every application")
            << Everything << false
            << QStringList{"Mac/Tools.zip", "Mac/Misc.zip", "Mac/Kestrel.zip", "OEM/solvane/Kestrel.icns", "Mac/Orbis.zip",
                           "OEM/solvane/Orbis.icns", "Mac/Orbis2.zip", "OEM/solvane/Orbis2.icns", "Mac/QUILL.zip",
                           "OEM/solvane/Quill.icns", "Mac/Nimbus.zip", "OEM/solvane/Nimbus.icns", "Mac/Vesper.zip",
                           "Mac/CorvinTool.zip", "Mac/Setup.zip"};
        QTest::newRow("CorvinTool only") << QList<int>() << true << QStringList{"Mac/CorvinTool.zip"};
        QTest::newRow("Vesper only") << QList<int>{Vesper} << false
                                     << QStringList{"Mac/Tools.zip", "Mac/Misc.zip", "Mac/Vesper.zip", "Mac/CorvinTool.zip",
                                                    "Mac/Setup.zip"};
    }

    // The queue is filled before the first download starts; no server answers here.
    void queueForChoices()
    {
        QFETCH(QList<int>, apps);
        QFETCH(bool, corvinToolOnly);
        QFETCH(QStringList, queue);
        Choose(apps, true, corvinToolOnly, false);
        // Choose() does not touch this flag, so it is fixed here to keep the expected queue
        // independent of its default.
        g_installProfiles = false;
        g_serverBaseUrl = "http://127.0.0.1:9/S/";
        CMacSetupManager manager;
        manager.StartInstall(true);
        // Common.zip leads the queue except when CorvinTool is installed alone. "Vesper only"
        // therefore expects four leading items and five of its own, nine in all; "CorvinTool only"
        // expects three and one.
        QStringList expected = corvinToolOnly ? QStringList() : QStringList{"Common.zip"};
        expected << "Firmwares.zip" << "Firmwares.ini" << "OEM/solvane/solvane.cfg" << queue;
        for (QString &item : expected)
            item.prepend(g_serverBaseUrl);
        QCOMPARE(manager.m_queue, expected);
        QVERIFY(QFileInfo(manager.m_installDir).isDir());
        // The installation path is in the log as soon as the installation starts, before any
        // package has arrived, and without a line end.
        QCOMPARE(Read(CMacSetupManager::InstallLogPath()), "Path=" + manager.m_installDir);
        // Copied first, so the check after RemoveTempDir() does not depend on what that call does
        // to the member.
        const QString stage = manager.m_stageDir;
        QVERIFY(QFileInfo(stage).isDir());
        manager.RemoveTempDir();
        QVERIFY(!QFile::exists(stage));
        QVERIFY(QDir(m_home.path() + "/home").removeRecursively());
    }

    void listings_data()
    {
        QTest::addColumn<QString>("file");  // which writer
        QTest::addColumn<QList<int>>("apps");
        QTest::addColumn<bool>("corvinToolOnly");
        QTest::addColumn<bool>("manuals");
        QTest::addColumn<QStringList>("failed");  // items that did not arrive
        QTest::addColumn<QString>("expected");
        QTest::newRow("post-install, every application")
            << "postinstall" << Everything << false << true << QStringList() << QString(MacPostInstallAll);
        // Arrived() adds Setup.zip for every choice, but the CorvinTool-only queue does not
        // contain it, so this row takes it out as failed.
        QTest::newRow("post-install, CorvinTool only")
            << "postinstall" << QList<int>() << true << true << QStringList{"Setup.zip"} << QString(MacPostInstallCorvinTool);
        QTest::newRow("post-install, Vesper only")
            << "postinstall" << QList<int>{Vesper} << false << true << QStringList() << QString(MacPostInstallVesper);
        // Only the package is missing; Kestrel.icns has arrived. Quill is chosen as well, to show
        // that one failure leaves the other application's steps in the script.
        QTest::newRow("post-install, Kestrel's package failed")
            << "postinstall" << QList<int>{Kestrel, Quill} << false << true << QStringList{"Kestrel.zip"}
            << QString(MacPostInstallKestrelFailed);
        QTest::newRow("cleanup, every application")
            << "cleanup" << Everything << false << true << QStringList() << QString(MacCleanupAll);
        QTest::newRow("cleanup, CorvinTool only")
            << "cleanup" << QList<int>() << true << true << QStringList() << QString(MacCleanupCorvinTool);
        QTest::newRow("cleanup, Vesper only, no manuals")
            << "cleanup" << QList<int>{Vesper} << false << false << QStringList() << QString(MacCleanupVesper);
        QTest::newRow("Info.plist of Kestrel") << "plist-kestrel" << Everything << false << true << QStringList()
                                               << QString(KestrelInfoPlist);
        QTest::newRow("Info.plist of Nimbus") << "plist-nimbus" << Everything << false << true << QStringList()
                                              << QString(NimbusInfoPlist);
    }

    void listings()
    {
        QFETCH(QString, file);
        QFETCH(QList<int>, apps);
        QFETCH(bool, corvinToolOnly);
        QFETCH(bool, manuals);
        QFETCH(QStringList, failed);
        QFETCH(QString, expected);
        SetHome("/Users/ann");
        // CorvinTool-only rows run with g_corvinToolSelected empty and just g_corvinToolOnly set;
        // in the other rows it is the reverse.
        Choose(apps, !corvinToolOnly, corvinToolOnly, manuals);
        CMacSetupManager manager;
        // Set by hand instead of through CreateTempDir(), so the path written into the scripts is
        // the same on every run.
        manager.m_tempDir = ListingTempDir;
        manager.m_installed = Arrived(apps, failed);
        QTemporaryDir out;
        const QString path = out.path() + "/out";
        if (file == "postinstall")
            QVERIFY(manager.WritePostInstallScript(path));
        else if (file == "cleanup")
            QVERIFY(manager.WriteCleanupScript(path));
        else
            QVERIFY(manager.WriteInfoPlist(file == "plist-kestrel" ? Kestrel : Nimbus, path));
        QCOMPARE(Read(path), expected);
    }

    void bundleIdentifier_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<int>("app");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("spaces go, lower case") << "oem" << int(Kestrel) << "My Show 2" << "oem.myshow2";
        // The display name plays no part for Nimbus: "Sky Mapper" leaves no trace in the
        // identifier.
        QTest::newRow("Nimbus has a fixed word") << "oem" << int(Nimbus) << "Sky Mapper" << "oem.nimbus";
        QTest::newRow("only letters, digits, - and . stay") << "solvane" << int(Quill) << "Quill & Co-op. <2>"
                                                            << "solvane.quillco-op.2";
        // Such letters are dropped, not replaced by a plain relative: without É and Ü, "clairage"
        // and "ber" remain and join up.
        QTest::newRow("letters beyond ASCII go") << "oem" << int(Orbis) << QString::fromUtf8("Éclairage Über") << "oem.clairageber";
        // Without this fallback the identifier would end in "oem." with an empty last part.
        QTest::newRow("nothing left: the application's key")
            << "oem" << int(Orbis2) << QString::fromUtf8("日本 ☀") << "oem.orbis2";
        // Splitting at the dots gives "", "my", "", "show" and ""; only the two filled parts are
        // joined again.
        QTest::newRow("no empty parts") << "oem" << int(Kestrel) << ".My..Show." << "oem.my.show";
    }

    void bundleIdentifier()
    {
        QFETCH(QString, brand);
        QFETCH(int, app);
        QFETCH(QString, displayName);
        QFETCH(QString, identifier);
        // BundleIdentifier() is static and reads the brand key and the name from the globals, so
        // no manager is needed. init() puts both back before the next row.
        g_brandKey = brand;
        g_apps[app].displayName = displayName;
        QCOMPARE(CMacSetupManager::BundleIdentifier(app), identifier);
    }

    // Hostile display names through a whole finish and an uninstallation with the real sh, mv,
    // cp, chmod and chgrp: every script parses, names stay literal, every Info.plist reads back.
    void hostileNamesStayLiteral()
    {
        const QString home = m_home.path() + "/home";
        const QString inst = home + "/Documents/My \"Show\" $HOME `id` \\ & co";
        const QString desktop = home + "/Desktop";
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = HostileNames[i];
        Choose(Everything, false, false, true);
        PlaceDownloads(inst);
        CMacSetupManager manager;
        manager.m_installDir = inst;
        manager.CreateTempDir();
        manager.m_installed = Arrived(Everything, {});
        for (const QString script : {"postinstall.sh", "cleanup.sh"}) {
            const QString path = manager.m_tempDir + "/" + script;
            QVERIFY(script == "cleanup.sh" ? manager.WriteCleanupScript(path) : manager.WritePostInstallScript(path));
            int code = -1;
            const QString complaint = Shell({"-n", path}, &code);
            QVERIFY2(code == 0, qPrintable(script + ": " + complaint));
        }
        QSignalSpy done(&manager, &CSetupManager::done);
        manager.FinishInstall(true);
        QCOMPARE(done.size(), 1);
        QCOMPARE(manager.m_missing, QStringList());

        struct Expected
        {
            int app;
            QString bundle;  // without ".app"
            QString name;    // CFBundleName: without what XML 1.0 does not allow
            QString identifier;
        };
        const QList<Expected> expected = {
            {Kestrel, "My \"Show\" & <Co> 'live'", "My \"Show\" & <Co> 'live'", "solvane.myshowcolive"},
            {Orbis, "Orbis", "Orbis", "solvane.orbis"},
            {Orbis2, "Cost $HOME `id` 100% back\\slash\\", "Cost $HOME `id` 100% back\\slash\\",
             "solvane.costhomeid100backslash"},
            {Quill, QString::fromUtf8("O2 <&> \x01\x1b\xef\xbf\xbe"), "O2 <&> ", "solvane.o2"},
            {Nimbus, "Light:Sound", "Light/Sound", "solvane.nimbus"}};
        for (const Expected &e : expected) {
            const QString bundle = inst + "/" + e.bundle + ".app";
            QVERIFY2(QFileInfo(bundle).isDir(), qPrintable(bundle));
            const QString plistPath = bundle + "/Contents/Info.plist";
            int code = -1;
            const QString complaint = Shell({"-c", "xmllint --noout \"$0\"", plistPath}, &code);
            QVERIFY2(code == 0 && complaint.isEmpty(), qPrintable(complaint));
            QMap<QString, QString> plist;
            QString error;
            QVERIFY2(ReadPlist(plistPath, &plist, &error), qPrintable(error));
            QCOMPARE(plist.value("CFBundleName"), e.name);
            QCOMPARE(plist.value("CFBundleIdentifier"), e.identifier);
            QCOMPARE(Read(bundle + "/Contents/MacOS/solvane.cfg"), QString("brand\n"));
            QCOMPARE(QFileInfo(desktop + "/" + e.bundle).symLinkTarget(), bundle);
        }
        QCOMPARE(Read(inst + "/Light:Sound.app/Contents/Resources/Nimbus.icns"), QString("Nimbus"));
        QVERIFY(QFileInfo(inst + "/setup_win_solvane.app/Contents/MacOS/Setup").isFile());
        QVERIFY(QFile::exists(inst + "/Vesper.app/Contents/MacOS/solvane.cfg"));
        QVERIFY(!QFile::exists(inst + "/Vesper.app/Contents/Info.plist"));
        QVERIFY(!(QFileInfo(inst + "/Orbis.app").permissions() & QFile::WriteOther));

        manager.m_previousDir = inst;
        manager.Uninstall(false);
        QCOMPARE(manager.m_missing, QStringList());
        QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        QCOMPARE(QDir(inst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"Kestrel.icns", "Nimbus.icns", "Orbis.icns", "Orbis2.icns", "Quill.icns",
                              "setup_win_solvane.app"}));
        manager.RemoveTempDir();
        QVERIFY(QDir(home).removeRecursively());
    }

    // The post-install rename of the unpacked QUILL.app to the brand's "Quill.app" with the real
    // sh and mv, on this case-sensitive file system (tst_mac_casefold runs it on a
    // case-insensitive one): what stands at the new name is replaced, a link there is not
    // followed, and what a killed rename left goes.
    void renameReplacesOnlyWhatStandsInTheWay_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("nothing at the new name") << "";
        QTest::newRow("an older bundle") << "older bundle";
        QTest::newRow("a link to a folder of the user's") << "link";
        QTest::newRow("what a killed rename left") << "leftover";
    }

    void renameReplacesOnlyWhatStandsInTheWay()
    {
        QFETCH(QString, obstacle);
        const QString home = m_home.path() + "/home";
        const QString inst = home + "/Documents/Solvane";
        PlaceDownloads(inst);
        // The new name differs from QUILL.app in case only, so on this file system the obstacle
        // and the unpacked bundle stand side by side.
        if (obstacle == "older bundle")
            QVERIFY(Write(inst + "/Quill.app/Contents/MacOS/old", "old\n"));
        // A plain mv onto a link to a folder moves the source into that folder, so the bundle
        // would end up in the user's Keep.
        if (obstacle == "link")
            QVERIFY(Write(home + "/Keep/file", "keep\n") && QFile::link(home + "/Keep", inst + "/Quill.app"));
        // Stands at the hidden intermediate name of the rename. Its content differs from the real
        // program's, so the test can tell which one became Quill.app.
        if (obstacle == "leftover")
            QVERIFY(Write(inst + "/.vxrename-Quill.app/Contents/MacOS/QUILL", "partial\n"));
        Choose({Quill}, false, false, false);
        CMacSetupManager manager;
        manager.m_installDir = inst;
        manager.CreateTempDir();
        manager.m_installed = Arrived({Quill}, {});
        manager.RunPostInstall();
        QCOMPARE(manager.m_missing, QStringList());
        // Hidden entries are included so that a remaining .vxrename folder fails the comparison.
        // Kestrel.app keeps its name because only Quill is chosen.
        QCOMPARE(QDir(inst).entryList({"*.app", ".vx*"}, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name),
                 QStringList({"Kestrel.app", "Nimbus.app", "Orbis.app", "Orbis2.app", "Quill.app", "Vesper.app",
                              "setup_win_solvane.app"}));
        QVERIFY(!QFileInfo(inst + "/Quill.app").isSymLink());
        QCOMPARE(Read(inst + "/Quill.app/Contents/MacOS/QUILL"), QString("#!/bin/sh\n"));
        // The older bundle must be replaced, not merged into: after a merge this file would still
        // be there.
        QVERIFY(!QFile::exists(inst + "/Quill.app/Contents/MacOS/old"));
        if (obstacle == "link")
            QCOMPARE(Read(home + "/Keep/file"), QString("keep\n"));
        manager.RemoveTempDir();
        QVERIFY(QDir(home).removeRecursively());
    }

    // chgrp staff fails for a user outside that group: only a note. For a member it is a
    // failed step like any other.
    void groupStaff_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<bool>("noted");
        QTest::newRow("not in staff") << "users audio" << "" << true;
        QTest::newRow("in staff") << "users staff" << "group staff of /Users/ann/Documents/Solvane\n" << false;
        // The group has to match as a whole name. A search for the text "staff", even as a word
        // bounded by punctuation, would find it in "my-staff" and report a failed step.
        QTest::newRow("a group that only ends in staff") << "users my-staff" << "" << true;
    }

    void groupStaff()
    {
        QFETCH(QString, groups);
        QFETCH(QString, failed);
        QFETCH(bool, noted);
        QTemporaryDir root;
        const QString bin = root.path() + "/bin";
        QVERIFY(Write(bin + "/chgrp", "#!/bin/sh\necho 'chgrp: changing group: Operation not permitted' >&2\nexit 1\n"));
        QVERIFY(Write(bin + "/id", "#!/bin/sh\necho '" + groups.toUtf8() + "'\n"));
        // The folder below /Users/ann need not exist here; with a chmod that succeeds, the group
        // step is the only one that can fail.
        QVERIFY(Write(bin + "/chmod", "#!/bin/sh\nexit 0\n"));
        // Write() sets no execute bit, and a search along PATH passes over files without one, so
        // the real tools would run instead.
        for (const QString tool : {"chgrp", "id", "chmod"})
            QVERIFY(QFile::setPermissions(bin + "/" + tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Choose({}, false, true, false);
        SetHome("/Users/ann");
        CMacSetupManager manager;
        manager.m_tempDir = ListingTempDir;
        QVERIFY(manager.WritePostInstallScript(root.path() + "/postinstall.sh"));
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Changed for this child process only, so later tests still find the real chgrp and chmod.
        env.insert("PATH", bin + ":" + env.value("PATH"));
        sh.setProcessEnvironment(env);
        sh.start("sh", {root.path() + "/postinstall.sh", root.path() + "/postinstall.status"});
        QVERIFY(sh.waitForFinished(10000));
        // The script writes one line for each failed step to the file named by its first argument.
        // Even with no failures the file has to exist, since Read() would otherwise return
        // "<missing>".
        QCOMPARE(Read(root.path() + "/postinstall.status"), failed);
        QCOMPARE(sh.exitCode(), failed.isEmpty() ? 0 : 1);
        const QString err = QString::fromUtf8(sh.readAllStandardError());
        QCOMPARE(err.contains("Note: /Users/ann/Documents/Solvane keeps its group: this user is not in the group staff."), noted);
    }

    // Apple icons are checked as whole containers before they go into a bundle.
    void appleIconForm_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p');
        // Starts from a QByteArray so that each + appends a byte instead of adding numbers. The
        // most significant byte comes first, as the icon format needs it.
        auto be32 = [](int value) {
            return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
        };
        // Lengths include the 8-byte header they stand in: the PNG has 48 bytes, so the entry says
        // 56 and the whole container 64.
        const QByteArray entry = "ic07" + be32(8 + png.size()) + png;
        const QByteArray icns = "icns" + be32(8 + entry.size()) + entry;
        QTest::newRow("one entry") << icns << true;
        QTest::newRow("HTML page") << QByteArray("<html><body>log in</body></html>\n") << false;
        // The header still says 64 while only 59 bytes are there.
        QTest::newRow("cut transfer") << icns.left(icns.size() - 5) << false;
        // The outer length of 24 is right, so only the inner one can give this away: the entry
        // claims 64 bytes where 16 remain.
        QTest::newRow("entry longer than the file") << QByteArray("icns" + be32(24) + "ic07" + be32(64) + "12345678") << false;
        QTest::newRow("a PNG under the name") << png << false;
        // The length of 8 is correct, but a container without a single entry holds no icon.
        QTest::newRow("header only") << QByteArray("icns" + be32(8)) << false;
    }

    void appleIconForm()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        // The name is the same in all rows, so the content alone decides the result.
        QVERIFY(Write(dir.path() + "/Kestrel.icns", content));
        QString reason;
        QCOMPARE(CheckItemForm(dir.path() + "/Kestrel.icns", "Kestrel.icns", &reason), accepted);
    }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so its moc file has to be
// included here, after the declaration.
QTEST_MAIN(TestMacScripts)
#include "tst_macscripts.moc"
