#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "common/FaultServer.h"
#include "common/NginxServer.h"
#include "common/RecordingManager.h"
#include "common/SampleServer.h"
#include "common/TestState.h"
#include "download/CEd25519Key.h"
#include "download/CManifest.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSetupConfig : public QObject
{
    Q_OBJECT

private:
    SampleServer m_server;
    // Answers badly on purpose; the first part of the path under its base URL, such as "gone" or
    // "stall", selects how.
    FaultServer m_faults;
    // Replaced by init() for each data row, which also deletes the folder of the row before.
    std::unique_ptr<QTemporaryDir> m_work;
    // The working directory belongs to the whole process, so cleanup() has to put it back.
    QString m_savedCwd;

    static QByteArray ReadFixture(const QString &name)
    {
        QFile file(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString Cwd() const { return m_work->path() + "/cwd"; }
    QString SystemTemp() const { return m_work->path() + "/tmp"; }  // TMPDIR of every run here

    void WriteLocal(const QString &name, const QByteArray &content)
    {
        QFile file(Cwd() + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A configuration whose manager records instead of installing; it is deleted with the test.
    struct Config
    {
        // Not owned here: its parent is the test object, so it outlives the configuration that
        // uses it.
        RecordingManager *manager;
        std::unique_ptr<CSetupConfig> config;
    };

    // An empty previousDir means that no earlier installation is found.
    Config MakeConfig(const QString &previousDir = QString())
    {
        auto *manager = new RecordingManager;
        manager->setParent(this);
        manager->m_installDir = "/default/Solvane";
        manager->m_installLogDir = previousDir;
        return {manager, std::make_unique<CSetupConfig>(manager)};
    }

    // Start() may finish at once or need the event loop, which the waiting macro keeps running. On
    // a timeout the macro leaves just this helper, so the checks in the caller still run.
    static void RunToEnd(CSetupConfig &config)
    {
        config.Start();
        QTRY_VERIFY_WITH_TIMEOUT(config.m_done, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.Start(), qPrintable(m_server.Error()));
    }

    void init()
    {
        ResetSharedState();
        // Row 1 is solvane, so the brand file wanted is solvane.ini unless a test picks another
        // brand afterwards.
        SetBrand(1);
        m_work = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Cwd());
        QDir().mkpath(SystemTemp());
        // Qt takes its temporary folder from TMPDIR on Unix, so the private folder of a run lands
        // inside m_work. m_work itself is created before this, while the variable is unset, and so
        // lies in the ordinary temporary folder.
        qputenv("TMPDIR", SystemTemp().toUtf8());
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(Cwd());
        // Set again for each row, because some tests point it at a failing server.
        g_serverBaseUrl = m_server.SetupUrl();
    }

    void cleanup()
    {
        // Leaves the folder before the next init() deletes it; otherwise the process would sit in
        // a directory that no longer exists.
        QDir::setCurrent(m_savedCwd);
        qunsetenv("TMPDIR");
    }

    // Although it stands among the slots, Qt Test does not run it as a test, since it takes
    // parameters and returns a value.
    static QByteArray Png(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    void publishesBrandSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("defaults");
        QTest::addColumn<bool>("midi");
        QTest::addColumn<QString>("baseColor");
        QTest::addColumn<QString>("barColor");
        QTest::newRow("maker's brand") << "solvane"
                                       << QStringList{"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus", "Vesper"}
                                       << QStringList{"Kestrel", "Orbis"} << true << "#4b4b4b" << "#00ff00";
        // The offered list holds display names, such as "Orbis2 Pro", while the defaults hold
        // keys. Defaults are kept as written, even when they name no known application.
        QTest::newRow("partner: own subset and order, colours")
            << "arclight" << QStringList{"Orbis2 Pro", "Quill Pro", "Nimbus Pro", "Vesper Pro"}
            << QStringList{"Orbis2", "Unknown=1"} << true << "#282c34" << "#00b4ff";
    }

    void publishesBrandSettings()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, defaults);
        QFETCH(bool, midi);
        QFETCH(QString, baseColor);
        QFETCH(QString, barColor);
        SetBrand(BrandRow(key));
        Config c = MakeConfig();
        RunToEnd(*c.config);
        QVERIFY(c.config->m_ok);
        // Steps 1 to 3 are the three files, so 4 means that all of them are done.
        QCOMPARE(c.config->m_step, 4);
        QCOMPARE(g_offeredApps, offered);
        QCOMPARE(g_defaultApps, defaults);
        QCOMPARE(g_offerMidi, midi);
        QCOMPARE(g_baseColor.name(), baseColor);
        QCOMPARE(g_barColor.name(), barColor);
        // The version list does not depend on the brand, so both rows expect the same numbers.
        QCOMPARE(g_apps[Kestrel].serverVersion, QString("3.2"));
        QCOMPARE(g_apps[Vesper].serverVersion, QString("5.3"));
        QCOMPARE(g_logoPath, c.manager->m_tempDir + "/logo.png");
        QVERIFY(c.manager->m_tempDir.startsWith(SystemTemp() + "/VxSetupTemp-"));
        QVERIFY(QFile::exists(g_logoPath));
        QCOMPARE(g_apps[Kestrel].installedVersion, QString());  // no previous installation
        // Without an earlier installation the manager's own default folder must stay as it was.
        QCOMPARE(c.manager->m_installDir, QString("/default/Solvane"));
    }

    void allLocalCompletesInsideStart()
    {
        WriteLocal("solvane.ini", "Logo=mine.png\nKestrel=Kestrel Live\n");
        WriteLocal("Versions.ini", "Kestrel=9.9\n");
        WriteLocal("mine.png", Png(40, 30));
        // Counted before the run, because the server lives as long as the test class and earlier
        // tests have added to its log.
        const int logged = m_server.AccessLog().size();
        Config c = MakeConfig();
        c.config->Start();
        // Checked without a turn of the event loop: when all three files are local, Start() itself
        // must carry the sequence to its end.
        QVERIFY(c.config->m_done);
        QVERIFY(c.config->m_ok);
        QCOMPARE(g_logoPath, c.manager->m_tempDir + "/mine.png");  // a private copy of the local file
        QCOMPARE(g_apps[Kestrel].displayName, QString("Kestrel Live"));
        QCOMPARE(g_apps[Kestrel].serverVersion, QString("9.9"));
        // The server is a process of its own, so a stray request would reach its log with some
        // delay; comparing at once could miss it.
        QTest::qWait(100);
        QCOMPARE(m_server.AccessLog().size(), logged);
        QVERIFY(QDir(c.manager->m_tempDir).exists());
    }

    // What the server (or a captive portal in front of it) answers is checked before it is
    // used: an unusable brand file or version list ends the start-up and says why; a logo
    // that is no sane image is left out and the start-up goes on.
    void unusableAnswers_data()
    {
        QTest::addColumn<QByteArray>("brandFile");
        QTest::addColumn<QByteArray>("versions");
        QTest::addColumn<QByteArray>("logo");
        QTest::addColumn<QString>("failure");  // empty: the start-up succeeds
        QTest::addColumn<bool>("logoShown");
        const QByteArray brand = "Logo=logo.png\nKestrel=K\n";
        const QByteArray versions = "Kestrel=1\n";
        const QByteArray portal = "<html><head><title>Log in</title></head>\n<body>Wi-Fi</body></html>\n";
        QTest::newRow("all good") << brand << versions << Png(40, 30) << "" << true;
        // The %1 is filled with the working directory in the test. The message may go on after
        // "markup", which is why just its start is compared.
        QTest::newRow("portal page as the brand file")
            << portal << versions << Png(40, 30) << "the brand file from " + QString("%1/solvane.ini is unusable: markup") << false;
        QTest::newRow("brand file that offers nothing")
            << QByteArray("Logo=logo.png\nManuals=1\n") << versions << Png(40, 30)
            << "the brand file from %1/solvane.ini is unusable: it offers no application" << false;
        QTest::newRow("brand file whose only application has no name")
            << QByteArray("Logo=logo.png\nKestrel=\n") << versions << Png(40, 30)
            << "the brand file from %1/solvane.ini is unusable: it offers no application" << false;
        QTest::newRow("portal page as the version list")
            << brand << portal << Png(40, 30) << "Versions.ini from %1/Versions.ini is unusable: markup" << false;
        QTest::newRow("portal page as the logo") << brand << versions << portal << "" << false;
        // At 5000 by 2 the picture has a mere 10,000 pixels, so the row tries a long side rather
        // than a large area.
        QTest::newRow("logo far too large") << brand << versions << Png(5000, 2) << "" << false;
    }

    void unusableAnswers()
    {
        QFETCH(QByteArray, brandFile);
        QFETCH(QByteArray, versions);
        QFETCH(QByteArray, logo);
        QFETCH(QString, failure);
        QFETCH(bool, logoShown);
        // With all three files local no server is involved, which shows that local files go
        // through the same checks as fetched ones.
        WriteLocal("solvane.ini", brandFile);
        WriteLocal("Versions.ini", versions);
        WriteLocal("logo.png", logo);
        Config c = MakeConfig();
        RunToEnd(*c.config);
        QCOMPARE(c.config->m_ok, failure.isEmpty());
        // The flag goes with a refused brand file or version list; a refused logo must not set it,
        // since the start-up then still succeeds.
        QCOMPARE(c.config->m_unusableAnswer, !failure.isEmpty());
        if (!failure.isEmpty())
            QVERIFY2(c.config->m_failure.startsWith(failure.arg(Cwd())), qPrintable(c.config->m_failure));
        // No logo is shown either when the picture was refused or when the start-up ended before
        // reaching it.
        QCOMPARE(!g_logoPath.isEmpty(), logoShown);
    }

    // Without a plain logo name nothing is asked for: the brand's folder is no logo, and a name
    // with a folder part would lead out of the brand's folder or the working directory.
    void noPlainLogoNameFetchesNothing_data()
    {
        QTest::addColumn<QByteArray>("brandFile");
        QTest::newRow("no logo line") << QByteArray("Kestrel=K\n");
        // Names a file outside the brand's folder; neither the local lookup nor the request may be
        // tried with it.
        QTest::newRow("climbing name") << QByteArray("Kestrel=K\nLogo=../../../etc/passwd\n");
        // Names Windows takes for a device or an alternate data stream, refused on every platform.
        QTest::newRow("device name") << QByteArray("Kestrel=K\nLogo=nul.png\n");
        QTest::newRow("data stream of a file") << QByteArray("Kestrel=K\nLogo=logo.png:hidden\n");
    }

    void noPlainLogoNameFetchesNothing()
    {
        QFETCH(QByteArray, brandFile);
        WriteLocal("solvane.ini", brandFile);
        WriteLocal("Versions.ini", "Kestrel=1\n");
        const int logged = m_server.AccessLog().size();
        Config c = MakeConfig();
        RunToEnd(*c.config);
        // A name that is refused costs the logo and nothing else, unlike a logo that was asked for
        // and could not be had, which ends the start-up.
        QVERIFY(c.config->m_ok);
        QCOMPARE(g_logoPath, QString());
        QTest::qWait(100);
        // The base URL points at the working sample server here, so a request for the refused name
        // would have left a line in its log.
        QCOMPARE(m_server.AccessLog().size(), logged);
    }

    // The failure says what was wanted, from where, and why it could not be had.
    void failedOrCanceledFetchEndsTheSequence_data()
    {
        QTest::addColumn<int>("localFiles");  // how many of the three files lie in the working dir
        QTest::addColumn<QString>("server");  // gone, stall (cancelled), silent, refused, nohost
        QTest::addColumn<QString>("cause");
        // Step n is the first to need the network when the n - 1 files before it are local, so
        // each fetch of the sequence meets both faults.
        for (int step = 1; step <= 3; ++step) {
            QTest::addRow("step %d: HTTP 404", step) << step - 1 << "gone" << ": HTTP 404";
            QTest::addRow("step %d canceled", step) << step - 1 << "stall" << " was cancelled";
        }
        // The 500 ms in the text is the limit that the test sets on the downloader; the two have
        // to be changed together.
        QTest::newRow("timeout") << 0 << "silent" << ": timed out (nothing received for 500 ms)";
        QTest::newRow("connection refused") << 1 << "refused" << ": connection refused";
        QTest::newRow("host not found") << 2 << "nohost" << ": host not found";
    }

    void failedOrCanceledFetchEndsTheSequence()
    {
        QFETCH(int, localFiles);
        QFETCH(QString, server);
        QFETCH(QString, cause);
        const bool cancel = server == "stall";
        // The files build on each other: with localFiles 2 both blocks run, and the logo is the
        // first thing fetched.
        if (localFiles >= 1)
            WriteLocal("solvane.ini", "Logo=logo.png\nKestrel=K\n");
        if (localFiles >= 2)
            WriteLocal("Versions.ini", "Kestrel=1\n");
        // The slash at the end is needed, because the paths are appended to the base URL as they
        // are.
        g_serverBaseUrl = m_faults.BaseUrl() + server + "/";
        // A port without a listener refuses the connection at once, which is a different error
        // from the silent server's timeout.
        if (server == "refused")
            g_serverBaseUrl = QString("http://127.0.0.1:%1/").arg(FreeLoopbackPort());
        else if (server == "nohost")
            g_serverBaseUrl = "http://vxsetup-test.invalid/";  // .invalid never resolves
        Config c = MakeConfig();
        // Set before Start() so that the first transfer already uses it.
        c.config->m_downloader.m_transferTimeoutMs = 500;
        c.config->Start();
        if (cancel) {
            // The downloader is not ready while a transfer runs; waiting for that makes the
            // cancellation hit a request under way.
            QTRY_VERIFY(!c.config->m_downloader.m_ready);
            c.config->m_downloader.downloadCanceled();
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.config->m_done, 15000);
        QVERIFY(!c.config->m_ok);
        // The step stays at the fetch that failed: with one local file that is step 2, the version
        // list.
        QCOMPARE(c.config->m_step, localFiles + 1);
        const QString wanted[] = {"the brand file", "Versions.ini", "the logo"};
        // Indexed by localFiles like the names above. The version list lies directly under the
        // base URL, while the brand file and the logo lie in the brand's own folder.
        const QString url[] = {g_serverBaseUrl + "OEM/solvane/solvane.ini", g_serverBaseUrl + "Versions.ini",
                               g_serverBaseUrl + "OEM/solvane/logo.png"};
        // The wording depends on the cause: "could not obtain the logo from <url>: host not
        // found", but "fetching the logo from <url> was cancelled".
        QCOMPARE(c.config->m_failure, (cancel ? "fetching " : "could not obtain ") + wanted[localFiles] + " from "
                                          + url[localFiles] + cause);
    }

    // The start-up files share one deadline that grows with what they bring: a server that
    // sends steadily but too slowly ends the start-up, a quick one is not hurried by it.
    void startupDeadline_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("failure");  // a pattern; empty: the start-up succeeds
        QTest::newRow("a brand file sent a byte every 50 ms")
            << "drip"
            << "^the file server is too slow: fetching the brand file from http://127\\.0\\.0\\.1:\\d+/drip/OEM/solvane/"
               "solvane\\.ini did not end in time \\(the start-up files brought \\d+ bytes in 0 s, less than 1024 "
               "bytes a second after the first 0\\.3 s\\)$";
        QTest::newRow("nginx, every file at once") << "nginx" << "";
        QTest::newRow("a manifest without end, as fast as it goes")
            << "endless"
            << "^could not obtain the server's manifest from http://127\\.0\\.0\\.1:\\d+/endless/Manifest\\.txt: longer than 16777216 bytes$";
    }

    void startupDeadline()
    {
        QFETCH(QString, server);
        QFETCH(QString, failure);
        if (server != "nginx")
            g_serverBaseUrl = m_faults.BaseUrl() + server + "/";
        if (server == "endless")  // only a program with keys asks for the manifest
            g_trustKeys = QStringList(CEd25519Key::FromPrivatePem(ReadFixture("test-signing-key.pem")).PublicLine());
        Config c = MakeConfig();
        c.config->m_deadlineGraceMs = 300;
        c.config->m_deadlineMinBytesPerSecond = 1024;
        RunToEnd(*c.config);
        g_trustKeys.clear();
        QVERIFY2(QRegularExpression(failure.isEmpty() ? "^$" : failure).match(c.config->m_failure).hasMatch(),
                 qPrintable(c.config->m_failure));
        QCOMPARE(c.config->m_ok, failure.isEmpty());
    }

    // A manifest and a signature of two publications (the tree was signed again between the
    // two fetches) are fetched once more; a pair that still does not match ends the start-up.
    // The manifests are made by the openssl command.
    void mismatchedPairFetchedAgain_data()
    {
        QTest::addColumn<bool>("republished");  // the manifest is the new one from its second fetch on
        QTest::addColumn<QString>("failure");
        QTest::newRow("signed again between the two fetches") << true << "";
        QTest::newRow("a signature that never fits") << false << "the server's manifest does not match its signature";
    }

    void mismatchedPairFetchedAgain()
    {
        QFETCH(bool, republished);
        QFETCH(QString, failure);
        const QString tree = m_work->path() + "/tree";
        QVERIFY(QDir().mkpath(tree + "/OEM/solvane"));
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        const auto sign = [&tree](const QString &serial, QByteArray *text, QByteArray *signature) {
            const QString fixtures = qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/fixtures/manifest/";
            const QString expires = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate);
            if (QProcess::execute(fixtures + "sign-with-openssl.sh", {tree, fixtures + "test-signing-key.pem", serial, expires}) != 0)
                return false;
            QFile manifest(tree + "/Manifest.txt"), sig(tree + "/Manifest.txt.sig");
            if (!manifest.open(QIODevice::ReadOnly) || !sig.open(QIODevice::ReadOnly))
                return false;
            *text = manifest.readAll();
            *signature = sig.readAll();
            return true;
        };
        QByteArray oldText, oldSignature, newText, newSignature;
        QVERIFY(write(tree + "/OEM/solvane/solvane.ini", "Kestrel=K\n") && write(tree + "/Versions.ini", "Kestrel=1\n"));
        QVERIFY(sign("10", &oldText, &oldSignature));
        QVERIFY(write(tree + "/Versions.ini", "Kestrel=2\n"));
        QVERIFY(sign("11", &newText, &newSignature));
        m_faults.m_heldFiles = {{"Manifest.txt", oldText}, {"Manifest.txt.sig", newSignature},
                                {"OEM/solvane/solvane.ini", "Kestrel=K\n"}, {"Versions.ini", "Kestrel=2\n"}};
        m_faults.m_released = false;
        const int requestsBefore = m_faults.m_requestHeads.size();
        g_serverBaseUrl = m_faults.BaseUrl() + "hold/";
        g_trustKeys = QStringList(CEd25519Key::FromPrivatePem(ReadFixture("test-signing-key.pem")).PublicLine());
        Config c = MakeConfig();
        c.config->Start();
        QTRY_COMPARE(m_faults.m_held.size(), 1);  // the first manifest's request
        m_faults.Release();
        if (republished)
            m_faults.m_heldFiles["Manifest.txt"] = newText;
        QTRY_VERIFY_WITH_TIMEOUT(c.config->m_done, 15000);
        g_trustKeys.clear();
        QCOMPARE(c.config->m_failure, failure);
        QCOMPARE(c.config->m_ok, failure.isEmpty());
        int manifestFetches = 0;
        for (const QByteArray &head : m_faults.m_requestHeads.mid(requestsBefore))
            manifestFetches += head.startsWith("GET /hold/Manifest.txt HTTP/") ? 1 : 0;
        QCOMPARE(manifestFetches, 2);
        if (republished)
            QCOMPARE(g_apps[Kestrel].serverVersion, QString("2"));
    }

    void formatRules_data()
    {
        QTest::addColumn<QByteArray>("brandFile");
        QTest::addColumn<QByteArray>("versions");
        // Names of the settings to look at, separated by bars; "expected" holds their values in
        // the same order. An item such as v:Quill asks for the version read for that key.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        // The keys are then "Logo " and "Kestrel " with the space, which match nothing, so both
        // values stay empty and just the bar between them is left.
        QTest::newRow("spaces around = make another brand key")
            << QByteArray("Logo = x.png\nKestrel = K\n") << QByteArray() << "logo|kestrel" << "|";
        QTest::newRow("spaces are removed from version lines")
            << QByteArray() << QByteArray("Kestrel = 1.2\nQuill=1.7 beta\n") << "v:Kestrel|v:Quill" << "1.2|1.7beta";
        // The tab before 2.0 becomes part of the version, and the one after Orbis spoils the key,
        // so that entry is ignored.
        QTest::newRow("tabs stay in version lines")
            << QByteArray() << QByteArray("Nimbus=\t2.0\nOrbis\t=3\n") << "v:Nimbus|v:Orbis" << "\t2.0|";
        QTest::newRow("later version line wins, unknown keys ignored")
            << QByteArray() << QByteArray("Vesper=1\nFoo=2\nVesper=2\n") << "v:Vesper" << "2";
        // The text after D: goes into the defaults whole, "=1" included, and gives Orbis no
        // display name. A small d: is not recognised.
        QTest::newRow("D: line is never a key")
            << QByteArray("D:Orbis=1\nD:Kestrel\nd:Quill\n") << QByteArray() << "defaults|orbis" << "Orbis=1,Kestrel|";
        QTest::newRow("colour with two parts unchanged")
            << QByteArray("BaseColor=10,20\n") << QByteArray() << "base" << "#4b4b4b";
        QTest::newRow("colour with four parts unchanged")
            << QByteArray("BaseColor=10,20,30,40\n") << QByteArray() << "base" << "#4b4b4b";
        // The parts become 10, 0 and 30, which is 0a, 00 and 1e in hex.
        QTest::newRow("non-number part counts as 0")
            << QByteArray("BaseColor=10,x,30\n") << QByteArray() << "base" << "#0a001e";
        // A part above 255 makes the whole colour invalid rather than being cut to the limit.
        QTest::newRow("out of range makes it invalid")
            << QByteArray("ButtonColor=300,0,0\n") << QByteArray() << "button" << "invalid";
        // The digits stand for manuals, profiles, drivers, MIDI and maker's notice: 01 gives 1,
        // yes and 2 give 0, 1 gives 1 and the last 0 stays 0.
        QTest::newRow("flags: 01 is 1, yes and 2 are not")
            << QByteArray("Manuals=01\nProfiles=yes\nDrivers=2\nMidi=1\nCopyRight=0\n") << QByteArray() << "flags"
            << "10010";
        // Each line adds its name to the offered list, while the display name keeps just the last
        // one. The N at the end is the Nimbus line that the test appends.
        QTest::newRow("repeated application: later name, both offered")
            << QByteArray("Kestrel=A\nKestrel=B\n") << QByteArray() << "kestrel|offered" << "B|A,B,N";
        QTest::newRow("application with an empty name not offered")
            << QByteArray("Kestrel=\n") << QByteArray() << "kestrel|offered" << "|N";
        QTest::newRow("an empty name keeps the earlier one")
            << QByteArray("Kestrel=K\nKestrel=\n") << QByteArray() << "kestrel|offered" << "K|K,N";
        QTest::newRow("lines without key ignored")
            << QByteArray("Logo=l.png\n=Kestrel\nKestrel\n=Logo\nLogo\n") << QByteArray() << "kestrel|offered|logo"
            << "|N|l.png";
        // Windows refuses a colon, a question mark, a dot at the end and the device name Aux even
        // with an extension. Each line is judged by itself, so the later Kestrel=Good still
        // counts.
        QTest::newRow("application names Windows refuses are not offered")
            << QByteArray("Kestrel=K:1\nOrbis=Aux.lnk\nKestrel=Live?\nOrbis=Orbis.\nKestrel=Good\n") << QByteArray()
            << "kestrel|orbis|offered" << "Good||Good,N";
        // An empty value clears a logo name given earlier, in contrast to an application's empty
        // name, which leaves the earlier one.
        QTest::newRow("an empty value is applied")
            << QByteArray("Logo=l.png\nLogo=\n") << QByteArray() << "logo" << "";
        QTest::newRow("CR LF line ends")
            << QByteArray("Kestrel=K\r\nLogo=l.png\r\n") << QByteArray("Kestrel=3\r\n") << "kestrel|logo|v:Kestrel"
            << "K|l.png|3";
    }

    void formatRules()
    {
        QFETCH(QByteArray, brandFile);
        QFETCH(QByteArray, versions);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        // The newline in front keeps the added line apart from a brand file that does not end in
        // one.
        WriteLocal("solvane.ini", brandFile + "\nNimbus=N\n");  // a brand file must offer something
        WriteLocal("Versions.ini", versions);
        // Rows that name a logo have no such file, so their run ends in a failed fetch. The
        // settings are already in the globals by then, which is why m_ok is not checked here.
        g_serverBaseUrl = QString("http://127.0.0.1:%1/").arg(FreeLoopbackPort());  // the logo fails fast
        Config c = MakeConfig();
        RunToEnd(*c.config);
        QStringList values;
        for (const QString &item : what.split('|')) {
            // Takes the name as read from the brand file; g_logoPath would be empty because the
            // picture is never obtained.
            if (item == "logo") values << g_logoFileName;
            else if (item == "kestrel") values << g_apps[Kestrel].displayName;
            else if (item == "orbis") values << g_apps[Orbis].displayName;
            else if (item == "offered") values << g_offeredApps.join(',');
            else if (item == "defaults") values << g_defaultApps.join(',');
            else if (item == "base") values << (g_baseColor.isValid() ? g_baseColor.name() : "invalid");
            else if (item == "button") values << (g_buttonColor.isValid() ? g_buttonColor.name() : "invalid");
            else if (item == "flags")
                values << QString("%1%2%3%4%5").arg(g_offerManuals).arg(g_offerProfiles).arg(g_offerDrivers)
                              .arg(g_offerMidi).arg(g_showMakerNotice);
            else if (item.startsWith("v:"))
                for (const AppInfo &app : g_apps)
                    if (app.key == item.mid(2))
                        values << app.serverVersion;
        }
        QCOMPARE(values.join('|'), expected);
    }

    void previousInstallationGivesDirectoryAndVersions()
    {
        QTemporaryDir previous;
        QFile versions(previous.path() + "/Versions.ini");
        QVERIFY(versions.open(QIODevice::WriteOnly));
        // The last line has no newline, as in the version file the installer writes, and must be
        // read all the same.
        versions.write("Kestrel=3.1\nOrbis=\nVesper=5.3");
        // Closing flushes the text to disk; the configuration opens the file by its path and would
        // otherwise find it empty.
        versions.close();
        Config c = MakeConfig(previous.path());
        RunToEnd(*c.config);
        QVERIFY(c.config->m_ok);
        // The folder of the earlier installation takes the place of the default set in
        // MakeConfig().
        QCOMPARE(c.manager->m_installDir, previous.path());
        QCOMPARE(g_apps[Kestrel].installedVersion, QString("3.1"));
        QCOMPARE(g_apps[Vesper].installedVersion, QString("5.3"));
        // Quill is absent from the file and must read as not installed.
        QCOMPARE(g_apps[Quill].installedVersion, QString());
        // The install log is what leads to the earlier folder, so it has to be loaded before
        // anything else is asked of the manager.
        QCOMPARE(c.manager->m_calls.first(), QString("LoadInstallLog"));
    }
};

QTEST_MAIN(TestSetupConfig)
#include "tst_setupconfig.moc"
