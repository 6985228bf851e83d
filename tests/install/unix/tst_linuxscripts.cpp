#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "common/TestState.h"
#include "common/ZipFixture.h"
#include "install/unix/CLinuxSetupManager.h"
#include "install/unix/ScriptText.h"
#include "install/unix/ShellQuote.h"
#include "install/unix/ScriptListings.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected content of 99-usb.rules, compared whole: the order of the lines and the final newline
// count.
const char *UdevRules =
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0483\", ATTRS{idProduct}==\"a7e1\", MODE=\"0666\"\n"
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d0\", MODE=\"0666\"\n"
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"e8d1\", MODE=\"0666\"\n";

// The raw string begins right after the parenthesis, so there is no blank first line, and it ends
// with a newline. Name takes the display name "Kestrel Live", while the file names are built from
// "Kestrel".
const char *KestrelEntry = R"([Desktop Entry]
Encoding=UTF-8
Type=Application
Terminal=false
Name=Kestrel Live
Exec=/usr/local/bin/Solvane/Kestrel.sh %F
Icon=/usr/local/bin/Solvane/Kestrel.ico
Categories=GNOME;Application;Graphics;
StartupNotify=true
)";

// exec replaces the shell with the program, and "$@" hands on each argument as one word. The
// assignment in front puts the runtime's libraries ahead of /usr/local/lib for the program.
const char *KestrelLauncher =
    "#!/bin/sh\n\nLD_LIBRARY_PATH=/usr/local/lib/Qt/5.14.2/gcc_64/lib:/usr/local/lib exec \"/usr/local/bin/Solvane\"/Kestrel \"$@\"\n";

// Values a user or a brand can put into paths and names.
const QString Hostile = "My \"Show\" $HOME `id` back\\slash 'q' 100%";

}  // namespace

class TestLinuxScripts : public QObject
{
    Q_OBJECT

private:
    // Decodes as UTF-8. The marker makes a file that was not written fail its comparison instead
    // of passing for an empty one.
    static QString Read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
    }

    // An application counts as chosen when its selectedName is not empty, and the name is copied
    // from displayName. The display names must therefore be set before this call: Choose({Vesper},
    // ...) leaves "Vesper" in that one entry and empty names in the others.
    static void Choose(const QList<int> &apps, bool software, bool manuals, bool drivers)
    {
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].selectedName = apps.contains(i) ? g_apps[i].displayName : QString();
        g_installSoftware = software;
        g_installManuals = manuals;
        g_installDrivers = drivers;
    }

    // Every item an installation of everything fetches, as if each had arrived.
    static QStringList EveryItem()
    {
        // The spelling matters, since tests leave items out by exact name. Quill's archive is
        // QUILL.zip but its icon is Quill.ico.
        return {"Common.zip", "Firmwares.zip", "Firmwares.ini", "solvane.cfg", "Manuals.zip", "Profiles.zip",
                "Qt.zip", "Kestrel.zip", "Kestrel.ico", "Orbis.zip", "Orbis.ico", "Orbis2.zip", "Orbis2.ico",
                "QUILL.zip", "Quill.ico", "Nimbus.zip", "Nimbus.ico", "Vesper.zip", "Vesper_Data.zip", "Setup.zip",
                "Drivers.zip"};
    }

    // Passes the list to sh as it is, with no further shell in between, so a test quotes for one
    // shell only. Returns standard output followed by standard error.
    static QString Shell(const QStringList &args, int *exitCode = nullptr)
    {
        QProcess sh;
        sh.start("sh", args);
        sh.waitForFinished(10000);
        if (exitCode)
            *exitCode = sh.exitCode();
        return QString::fromUtf8(sh.readAllStandardOutput() + sh.readAllStandardError());
    }

private slots:
    void initTestCase() { LoadShippedTranslations(); }

    void init()
    {
        // Has to come before the names are set, so that each row starts from the same state
        // whatever the previous one chose.
        ResetSharedState();
        SetBrand(1);
        // The order must follow the application indices used with g_apps. "Kestrel Live" differs
        // from the key "Kestrel", which lets a listing show which of the two a writer used.
        const QStringList names = {"Kestrel Live", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"};
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = names[i];
    }

    void defaultInstallDirAndLog()
    {
        // No folder is set here: the value compared is the one the constructor chose.
        CLinuxSetupManager manager;
        QCOMPARE(manager.m_installDir, QString("/usr/local/bin/Solvane"));
        QCOMPARE(CLinuxSetupManager::InstallLogPath(), QString("/usr/local/Solvane.log"));
    }

    // Root works in the install folder by its path: every folder on the way must be root's alone.
    void installFolderMustBeRootsAlone_data()
    {
        // The rows rely on an ordinary Linux machine: /usr/local belongs to root, /tmp is open to
        // everyone, and /etc/passwd is a file. An empty problem means that the folder is accepted.
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("problem");
        QTest::newRow("default") << "/usr/local/bin/Solvane" << "";
        QTest::newRow("missing folders are made by root") << "/usr/local/vx-none/deeper/Solvane" << "";
        QTest::newRow("relative") << "Solvane" << "Solvane is not an absolute path";
        QTest::newRow("in a shared place") << "/tmp/Solvane" << "/tmp may be changed by users other than root";
        QTest::newRow("below a file") << "/etc/passwd/Solvane" << "/etc/passwd is not a folder";
        // Followed step by step, the four ".." lead from NotThere up to the root, so the path
        // would end at /tmp/vx. It has to be refused for its text, although NotThere does not
        // exist.
        QTest::newRow("climbing back out") << "/usr/local/bin/NotThere/../../../../tmp/vx"
                                           << "/usr/local/bin/NotThere/../../../../tmp/vx has \".\" or \"..\" in it";
        QTest::newRow("a folder with other software") << "/etc" << "/etc holds other files: choose a new or an empty folder";
    }

    void installFolderMustBeRootsAlone()
    {
        QFETCH(QString, dir);
        QFETCH(QString, problem);
        CLinuxSetupManager manager;
        manager.m_installDir = dir;
        QCOMPARE(manager.InstallFolderProblem(), problem);
    }

    void listings_data()
    {
        // Selects the writer in listings(); a name that matches none writes nothing, and the
        // comparison then fails on the missing file.
        QTest::addColumn<QString>("script");  // which writer
        QTest::addColumn<QList<int>>("apps");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("manuals");
        QTest::addColumn<bool>("drivers");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("failed");  // items that did not arrive in this run
        const QList<int> all = {Kestrel, Orbis, Orbis2, Quill, Nimbus, Vesper};
        QTest::newRow("post-install, every application")
            << "postinstall" << all << true << true << true << QString(PostInstallAll) << QStringList();
        QTest::newRow("post-install, only Vesper")
            << "postinstall" << QList<int>{Vesper} << true << true << true << QString(PostInstallVesper) << QStringList();
        // Both archives are absent from m_installed although Kestrel is chosen, so the script has
        // to follow what arrived and not just what was selected.
        QTest::newRow("post-install, Kestrel's package and the runtime failed")
            << "postinstall" << QList<int>{Kestrel, Vesper} << true << true << true << QString(PostInstallKestrelFailed)
            << QStringList{"Kestrel.zip", "Qt.zip"};
        QTest::newRow("cleanup, Kestrel, Quill and Vesper")
            << "cleanup" << QList<int>{Kestrel, Quill, Vesper} << true << true << true
            << QString(CleanupKestrelVesper) << QStringList();
        // Software is off and no application is chosen: the cleanup has to match a listing of its
        // own for this case.
        QTest::newRow("cleanup, drivers without applications")
            << "cleanup" << QList<int>() << false << false << true << QString(CleanupDriversOnly) << QStringList();
        QTest::newRow("drivers") << "drivers" << QList<int>() << false << false << true << QString(DriversScript) << QStringList();
        QTest::newRow("udev rules") << "udev" << QList<int>() << false << false << true << QString(UdevRules) << QStringList();
        QTest::newRow("menu entry") << "desktop" << all << true << true << true << QString(KestrelEntry) << QStringList();
        QTest::newRow("launcher") << "launcher" << all << true << true << true << QString(KestrelLauncher) << QStringList();
    }

    void listings()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, apps);
        QFETCH(bool, software);
        QFETCH(bool, manuals);
        QFETCH(bool, drivers);
        QFETCH(QString, expected);
        QFETCH(QStringList, failed);
        QTemporaryDir temp;
        Choose(apps, software, manuals, drivers);
        CLinuxSetupManager manager;
        const QString out = temp.path() + "/out";
        // Fixed folder names, because they appear in the scripts and a random temporary name would
        // never match a listing. Nothing is created there: the four writers below get their output
        // path as an argument.
        manager.m_tempDir = "/tmp/VxSetupTemp-a1B2c3";
        manager.m_stageDir = "/usr/local/bin/.VxSetupStage-d4E5f6";
        // Must be filled before a writer runs, since the post-install script depends on which
        // items arrived.
        for (const QString &item : EveryItem())
            if (!failed.contains(item))
                manager.m_installed << item;
        if (script == "postinstall")
            manager.WritePostInstallScript(out);
        else if (script == "cleanup")
            manager.WriteCleanupScript(out);
        else if (script == "drivers")
            manager.WriteDriversScript(out);
        else if (script == "launcher")
            manager.WriteLauncher(out, "Kestrel");
        // The two writers below take no path and put their files into m_tempDir under their own
        // names, so it has to be a real folder from here on. Any earlier, and the random name
        // would end up in the scripts above.
        manager.m_tempDir = temp.path();
        if (script == "udev") {
            manager.WriteUdevRules();
            // Moved to the common name, so that one comparison at the end serves all the writers.
            QFile::rename(temp.path() + "/99-usb.rules", out);
        } else if (script == "desktop") {
            manager.WriteDesktopEntry(Kestrel);
            QFile::rename(temp.path() + "/kestrel.desktop", out);
        }
        QCOMPARE(Read(out), expected);
    }

    void shellQuoteKeepsValuesLiteral_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain path") << "/usr/local/bin/Solvane";
        QTest::newRow("space") << "/opt/My Show";
        QTest::newRow("quotes") << "say \"hi\" and 'bye'";
        QTest::newRow("dollar and backquote") << "$HOME `id` $(id)";
        QTest::newRow("backslashes") << "C:\\dir\\ \\\\ end\\";
        QTest::newRow("everything") << Hostile;
        QTest::newRow("non-ASCII") << "/opt/Éclairage ☀";
    }

    void shellQuoteKeepsValuesLiteral()
    {
        QFETCH(QString, value);
        // printf '%s' prints its argument without interpreting it and adds no newline. If the
        // shell split "/opt/My Show" in two, the format would be used twice and give
        // "/opt/MyShow", so a lost space shows as well.
        QCOMPARE(Shell({"-c", "printf '%s' " + ShellQuote(value)}), value);
    }

    // Paths and names with shell and desktop-entry specials: every script parses, every value
    // reaches its command unchanged, and every menu entry is valid.
    void hostileDirectoryAndNames()
    {
        QTemporaryDir root;
        const QString inst = root.path() + "/" + Hostile;
        const QString temp = root.path() + "/te$mp dir";
        QVERIFY(QDir().mkpath(inst) && QDir().mkpath(temp));
        // Only the display names become hostile; the keys stay plain because file names such as
        // kestrel.desktop are built from them.
        for (int i = 0; i < AppCount; ++i)
            g_apps[i].displayName = g_apps[i].key + " " + Hostile;
        // Comes after the names are changed, because it copies them into the selection.
        Choose({Kestrel, Orbis, Orbis2, Quill, Nimbus, Vesper}, true, true, true);
        CLinuxSetupManager manager;
        manager.m_installDir = inst;
        manager.m_tempDir = temp;
        // This folder is not created: its name only has to survive in the text of the scripts.
        manager.m_stageDir = root.path() + "/st`a`ge";
        manager.m_installed = EveryItem();
        manager.WriteCleanupScript(temp + "/cleanup.sh");
        manager.WritePostInstallScript(temp + "/postinstall.sh");
        manager.WriteDriversScript(temp + "/installdrivers.sh");
        manager.WriteLauncher(temp + "/Kestrel.sh", "Kestrel");
        for (const QString script : {"cleanup.sh", "postinstall.sh", "installdrivers.sh", "Kestrel.sh"}) {
            int code = -1;
            // sh -n parses a script without running it, so unbalanced quotes are found and no
            // command is carried out.
            const QString complaint = Shell({"-n", temp + "/" + script}, &code);
            QVERIFY2(code == 0, qPrintable(script + ": " + complaint));
        }

        // The launcher becomes the program at the literal path (its parent is ours: no shell
        // waits in between) and hands on every argument as it was given.
        QFile program(inst + "/Kestrel");
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Prints its own path, then each argument in brackets, then its parent's process id.
        // printf repeats '[%s]' for each argument, so an empty one still shows as "[]" and a split
        // one would show as two pairs.
        program.write("#!/bin/sh\nprintf 'ran:%s|' \"$0\"; printf '[%s]' \"$@\"; printf '|%s' \"$PPID\"\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        QCOMPARE(Shell({temp + "/Kestrel.sh", "/home/me/My Show.vx5", "$HOME", ""}),
                 "ran:" + inst + "/Kestrel|[/home/me/My Show.vx5][$HOME][]|"
                     + QString::number(QCoreApplication::applicationPid()));

        // With sudo replaced by a printer, each command shows the arguments the shell built.
        for (const QString script : {"cleanup.sh", "postinstall.sh"}) {
            QString text = Read(temp + "/" + script);
            // Each command that would run as root becomes a printf of its arguments, one pair of
            // brackets for each, so a path that was split or expanded no longer matches.
            text.replace("sudo ", "printf '[%s]' ");
            // After -c and the text, "sh" becomes $0 and the status path becomes $1 of the script.
            const QString printed = Shell({"-c", text, "sh", temp + "/printed.status"});
            QVERIFY2(printed.contains("[" + inst + "/Kestrel]"), qPrintable(printed));
            // The menu entry is looked for in the post-install script only; the second half of the
            // condition lets the cleanup pass.
            QVERIFY2(printed.contains("[" + temp + "/kestrel.desktop]") || script == "cleanup.sh", qPrintable(printed));
        }

        for (int app : {Kestrel, Orbis, Orbis2, Quill, Nimbus}) {
            manager.WriteDesktopEntry(app);
            const QString entry = temp + "/" + g_apps[app].key.toLower() + ".desktop";
            // waitForFinished returns false when the program cannot be started, so the test fails
            // where desktop-file-validate is not installed.
            QProcess validate;
            validate.start("desktop-file-validate", {entry});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, qPrintable(validate.readAllStandardOutput() + Read(entry)));
        }
        // A backslash starts an escape in a desktop entry, so the file must hold two for one in
        // the name; the C++ literal doubles them again to four. Quotes, dollar, backquotes and the
        // percent sign stay as they are in Name.
        QVERIFY(Read(temp + "/kestrel.desktop").contains("\nName=Kestrel My \"Show\" $HOME `id` back\\\\slash 'q' 100%\n"));
    }

    // A brand's name with control characters: tab and line breaks are escaped, the others (which
    // no value may hold) dropped, so the entry keeps its nine lines and stays valid. An install
    // folder whose path holds one gets no entry: dropping it would name another program.
    void desktopEntryControlCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("nameLine");  // empty: no entry is written
        QTest::newRow("C0 controls dropped") << QString("Kes\x01trel\x1b[31m") << "Solvane" << "Name=Kestrel[31m";
        QTest::newRow("NUL dropped") << QString("Kes") + QChar(0) + "trel" << "Solvane" << "Name=Kestrel";
        QTest::newRow("DEL and C1 controls dropped")
            << QString::fromUtf8("A\x7f" "B\u0085" "C\u009b" "D") << "Solvane" << "Name=ABCD";
        QTest::newRow("tab and line breaks escaped")
            << QString("A\tB\nC\rD\x0b" "E\x0c" "F") << "Solvane" << "Name=A\\tB\\nC\\rDEF";
        QTest::newRow("space after a dropped control leads")
            << QString("\x02 Show") << "Solvane" << "Name=\\sShow";
        QTest::newRow("control in the install folder") << QString("Kestrel") << QString("Sol\x01vane") << "";
        QTest::newRow("line break in the install folder escaped")
            << QString("Kestrel") << QString("Sol\nvane") << "Name=Kestrel";
    }

    void desktopEntryControlCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, nameLine);
        QTemporaryDir temp;
        g_apps[Kestrel].displayName = name;
        CLinuxSetupManager manager;
        manager.m_installDir = "/usr/local/bin/" + folder;
        manager.m_tempDir = temp.path();
        const QString entry = temp.path() + "/kestrel.desktop";
        QCOMPARE(manager.WriteDesktopEntry(Kestrel), !nameLine.isEmpty());
        if (nameLine.isEmpty()) {
            QVERIFY(!QFile::exists(entry));
            return;
        }
        const QStringList lines = Read(entry).split('\n');
        QCOMPARE(lines.size(), 10);  // nine lines and the final line break
        QCOMPARE(lines[4], nameLine);
        QProcess validate;
        validate.start("desktop-file-validate", {entry});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, qPrintable(validate.readAllStandardOutput() + Read(entry)));
    }

    // A script names its failed steps in its status file: the runner lists those, never what
    // the commands print (that goes to the log), and lists the script itself when it failed
    // without naming a step.
    void scriptRunnerListsNamedSteps_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("earlierStatus");  // a status file an earlier run left
        // echo succeeds, so the part after || does not run and nothing is listed, although there
        // is output.
        QTest::newRow("a step prints on standard output")
            << "echo 'alias file Quill of folder Desktop' || failed \"desktop alias Quill\"" << QStringList() << "";
        QTest::newRow("a step prints on standard error") << "echo 'a note' >&2 || failed \"note\"" << QStringList() << "";
        // The inner shell prints "partial" and exits with 3, so the step's name is listed and the
        // printed word is not.
        QTest::newRow("a failed step is named, not its output")
            << "sh -c 'echo partial; exit 3' || failed \"copy Kestrel\"\ntrue || failed \"other\""
            << QStringList{"copy Kestrel"} << "";
        // The first failure does not stop the script: both names are listed, in the order they
        // happened. Single quotes keep $HOME literal on its way into the status file.
        QTest::newRow("two failed steps, quotes kept")
            << "false || failed \"one\"\nfalse || failed 'two \"quoted\" $HOME'" << QStringList{"one", "two \"quoted\" $HOME"}
            << "";
        // Leaves before the closing lines of the script and without calling failed, so the
        // script's own file name has to be listed.
        QTest::newRow("stops without naming a step") << "echo output\nexit 5" << QStringList{"steps.sh"} << "";
        // $$ is the process id of the script's shell. SIGKILL cannot be caught, so the script has
        // no chance to report anything itself.
        QTest::newRow("killed by a signal") << "echo output\nkill -KILL $$" << QStringList{"steps.sh"} << "";
        QTest::newRow("a status file of an earlier run is not read")
            << "true || failed \"never\"" << QStringList() << "a step of an earlier run";
    }

    void scriptRunnerListsNamedSteps()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, failed);
        QFETCH(QString, earlierStatus);
        QTemporaryDir temp;
        const QString script = temp.path() + "/steps.sh";
        const QString status = temp.path() + "/steps.status";
        if (!earlierStatus.isEmpty())
            QVERIFY(WriteTextLines(status, {earlierStatus}, true));
        // The body calls failed without defining it, so it has to stand between the head and the
        // tail that go around it.
        QVERIFY(WriteTextLines(script, ScriptHead() << body << ScriptTail(), false));
        CLinuxSetupManager manager;
        manager.m_tempDir = temp.path();
        QCOMPARE(manager.RunScript(script), failed);
        // Script and status file have to be gone after each kind of ending, a kill included.
        QVERIFY(!QFile::exists(script));
        QVERIFY(!QFile::exists(status));
    }

    void uncompressDestinations_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("stagedIn");  // empty: moved into the install folder
        QTest::addColumn<QString>("message");
        QTest::newRow("ends with Qt.zip") << "MyQt.zip" << "" << "Uncompress MyQt";
        QTest::newRow("drivers") << "Drivers.zip" << "drivers" << "Uncompress Drivers";
        QTest::newRow("lower-case qt.zip") << "qt.zip" << "" << "Uncompress qt";
        QTest::newRow("application") << "Vesper_Data.zip" << "" << "Uncompress Vesper_Data";
        QTest::newRow("base name stops at the first dot") << "a.b.zip" << "" << "Uncompress a";
    }

    // Archives are unpacked from where they were downloaded into the staging folder; the
    // drivers stay there for their script, the rest merges into the install folder, replacing
    // what is there without following a link that stands in the way. (The runtime libraries
    // go to /usr/local/lib/Qt: the sandbox suite covers them.)
    void uncompressDestinations()
    {
        if (!CUnixSetupManager::RunsAsRoot())
            QSKIP("moving into place runs through sudo; as an ordinary user this needs a password (the sandbox test covers it)");
        QFETCH(QString, archive);
        QFETCH(QString, stagedIn);
        QFETCH(QString, message);
        QTemporaryDir root;
        // The space, dollar and quotes also test the quoting of the commands that move files into
        // place.
        const QString inst = root.path() + "/in $t \"dir\"";
        const QString temp = root.path() + "/temp";
        const QString stage = root.path() + "/stage";
        // The data folder exists beforehand, so the archive's own data folder has to be merged
        // into it and cannot simply be moved there.
        QVERIFY(QDir().mkpath(inst + "/data") && QDir().mkpath(temp) && QDir().mkpath(stage));
        QVERIFY(WriteZipFixture(temp + "/" + archive, {{"data/inside.txt", "new\n"}, {"top.txt", "top\n"}}));
        QFile canary(root.path() + "/canary");
        QVERIFY(canary.open(QIODevice::WriteOnly) && canary.write("canary\n") == 7);
        canary.close();
        // The link stands exactly where the archive's data/inside.txt belongs. A copy that
        // followed it would write "new" into the canary outside the install folder; the checks
        // below want a real file here and the canary unchanged.
        QVERIFY(QFile::link(canary.fileName(), inst + "/data/inside.txt"));
        CLinuxSetupManager manager;
        manager.m_installDir = inst;
        manager.m_tempDir = temp;
        manager.m_stageDir = stage;
        // Has to be connected before Uncompress runs, as a spy records only signals sent after it
        // was made.
        QSignalSpy messages(&manager, &CSetupManager::message);
        QVERIFY(manager.Uncompress(temp + "/" + archive));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), message);
        // Drivers.zip is expected in the "drivers" folder below the staging folder, while
        // Vesper_Data.zip, with an empty stagedIn, is expected in the install folder.
        const QString landed = stagedIn.isEmpty() ? inst : stage + "/" + stagedIn;
        QCOMPARE(Read(landed + "/data/inside.txt"), QString("new\n"));
        QCOMPARE(Read(landed + "/top.txt"), QString("top\n"));
        QVERIFY(!QFileInfo(landed + "/data/inside.txt").isSymLink());
        QCOMPARE(Read(canary.fileName()), QString("canary\n"));
        QVERIFY(!QFile::exists(temp + "/" + archive));  // the archive is deleted
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc file included below has to come
// after it.
QTEST_MAIN(TestLinuxScripts)
#include "tst_linuxscripts.moc"
