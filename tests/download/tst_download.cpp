#include "common/FaultServer.h"
#include "common/NginxServer.h"
#include "common/TestCa.h"
#include "download/CDlProgressBarWnd.h"
#include "download/CDownloadManager.h"
#include "download/CHttpTransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(QList<qint64>)

class TestDownload : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_served;
    std::unique_ptr<NginxServer> m_nginx;
    TestCa m_ca;
    std::unique_ptr<NginxServer> m_tlsNginx;  // signed by m_ca, which nothing trusts by default
    FaultServer m_faults;
    QByteArray m_big;
    QByteArray m_slow;  // served fast for its first 512 KiB, then at 32 KiB/s

    static QByteArray RandomBytes(int size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    // The process's resident size now.
    static qint64 ResidentMemory()
    {
        QFile statm("/proc/self/statm");
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        return statm.readAll().split(' ').value(1).toLongLong() * 4096;
    }

    void Serve(const QString &name, const QByteArray &content)
    {
        QFile file(m_served.path() + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The process's largest resident size so far.
    static qint64 PeakMemory()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return qint64(usage.ru_maxrss) * 1024;
    }

    static QByteArray ReadAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every entry of a folder, hidden ones included.
    static QStringList Entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
    }

    // Files this process holds open inside dir. A partial file has no name in the folder (it is
    // made with O_TMPFILE), so only the descriptor table shows it.
    static int OpenFilesIn(const QString &dir)
    {
        int count = 0;
        const QDir fds("/proc/self/fd");
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(dir + "/"))
                ++count;
        return count;
    }

    // Runs one transfer of url into dir and waits until it has ended.
    struct Run
    {
        int finished = 0;
        int canceled = 0;
        bool success = false;
        QString file;
    };

    static Run Fetch(CDownloadManager &downloader, const QString &url, const QString &dir, int waitMs = 20000)
    {
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        QSignalSpy canceled(&downloader, &CDownloadManager::canceled);
        downloader.m_targetDir = dir + "/";
        downloader.m_file = url;
        QTimer::singleShot(0, &downloader, SLOT(execute()));
        finished.wait(waitMs);
        QTest::qWait(50);  // anything emitted late would show up now
        return {int(finished.size()), int(canceled.size()), downloader.m_success, downloader.m_file};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_served.isValid());
        QFile::setPermissions(m_served.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                   | QFileDevice::ExeOther);
        m_big = RandomBytes(20 * 1024 * 1024, 7);
        Serve("empty.bin", QByteArray());
        Serve("small.txt", FaultServer::Body(1000));
        Serve("Versions.ini", "Kestrel=3.2\n");
        Serve("a.tar.gz", FaultServer::Body(3000));
        Serve("README", "read me\n");
        Serve("big.bin", m_big);
        m_slow = RandomBytes(1024 * 1024, 11);
        Serve("slow.bin", m_slow);
        QString hops;
        for (int hop = 1; hop <= 6; ++hop)
            hops += QString("    location = /hop%1 { return 302 /hop%2; }\n").arg(hop).arg(hop + 1);
        m_nginx = std::make_unique<NginxServer>(
            m_served.path(),
            "    location = /moved.zip { return 301 /r2; }\n"
            "    location = /r2 { return 302 /small.txt; }\n"
            "    location = /hop7 { return 302 /small.txt; }\n"
            "    location = /slow.bin { limit_rate_after 512k; limit_rate 32k; }\n" + hops);
        QVERIFY2(m_nginx->Start(), qPrintable(m_nginx->ErrorText()));

        QVERIFY2(m_ca.Create(), qPrintable(m_ca.ErrorText()));
        m_tlsNginx = std::make_unique<NginxServer>(
            m_served.path(), QString("    location = /to-http { return 302 %1small.txt; }\n").arg(m_nginx->BaseUrl()));
        m_tlsNginx->ServeTls(m_ca.ServerCertificate(), m_ca.ServerKey());
        QVERIFY2(m_tlsNginx->Start(), qPrintable(m_tlsNginx->ErrorText()));
    }

    void savesWholeFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<QString>("servedFile");
        QTest::newRow("zero bytes") << "empty.bin" << "empty.bin" << "empty.bin";
        QTest::newRow("small text") << "small.txt" << "small.txt" << "small.txt";
        QTest::newRow("20 MiB") << "big.bin" << "big.bin" << "big.bin";
        QTest::newRow("two redirects, named as requested") << "moved.zip" << "moved.zip" << "small.txt";
        QTest::newRow("five redirects are allowed") << "hop3" << "hop3" << "small.txt";
    }

    void savesWholeFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, savedAs);
        QFETCH(QString, servedFile);
        QTemporaryDir target;
        CDownloadManager downloader;
        const Run run = Fetch(downloader, m_nginx->BaseUrl() + path, target.path());
        QCOMPARE(run.finished, 1);
        QCOMPARE(run.canceled, 0);
        QVERIFY(run.success);
        QCOMPARE(downloader.m_errorText, QString());
        QCOMPARE(run.file, target.path() + "/" + savedAs);
        QVERIFY(ReadAll(run.file) == ReadAll(m_served.path() + "/" + servedFile));
        QCOMPARE(Entries(target.path()), QStringList{savedAs});
        QVERIFY(downloader.m_ready);
    }

    // A later run asks with the validators an answer kept (If-None-Match, If-Modified-Since) and
    // takes a 304 as "unchanged". nginx's dates and ETags count whole seconds: a file changed
    // again within the second it was served keeps both, so only a file that had stood for a
    // while when it was served may be asked for that way.
    void askedIfChangedWithKeptValidators_data()
    {
        QTest::addColumn<int>("ageSeconds");      // of the file when first served
        QTest::addColumn<bool>("changedMeanwhile");  // same size and modification time
        QTest::addColumn<bool>("notModified");    // the second answer
        QTest::newRow("unchanged, an hour old when served: 304") << 3600 << false << true;
        QTest::newRow("changed within the second it was served: fetched again") << 0 << true << false;
        QTest::newRow("unchanged, just written when served: fetched again") << 0 << false << false;
    }

    void askedIfChangedWithKeptValidators()
    {
        QFETCH(int, ageSeconds);
        QFETCH(bool, changedMeanwhile);
        QFETCH(bool, notModified);
        const QString name = "validators-" + QString::number(qHash(QString(QTest::currentDataTag()))) + ".bin";
        const QByteArray first = RandomBytes(4096, 21);
        const QByteArray second = RandomBytes(4096, 22);
        Serve(name, first);
        QFile served(m_served.path() + "/" + name);
        QVERIFY(served.open(QIODevice::ReadWrite));
        const QDateTime modified = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        QVERIFY(served.setFileTime(modified, QFileDevice::FileModificationTime));
        QTemporaryDir firstTarget, secondTarget;
        CDownloadManager downloader;
        QVERIFY(Fetch(downloader, m_nginx->BaseUrl() + name, firstTarget.path()).success);
        if (changedMeanwhile) {
            QVERIFY(served.seek(0) && served.write(second) == second.size() && served.flush());
            QVERIFY(served.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        downloader.AskIfChanged(downloader.m_answerEtag, downloader.m_answerLastModified);
        const Run again = Fetch(downloader, m_nginx->BaseUrl() + name, secondTarget.path());
        QCOMPARE(again.finished, 1);
        QCOMPARE(downloader.m_notModified, notModified);
        QCOMPARE(again.success, !notModified);
        QCOMPARE(Entries(secondTarget.path()), notModified ? QStringList() : QStringList{name});
        if (!notModified)
            QVERIFY(ReadAll(again.file) == (changedMeanwhile ? second : first));
    }

    void chunkedWithoutLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("chunks") << "chunked";
        QTest::newRow("a length among the trailers") << "trailers";
    }

    void chunkedWithoutLength()
    {
        QFETCH(QString, path);
        QTemporaryDir target;
        CDownloadManager downloader;
        const Run run = Fetch(downloader, m_faults.BaseUrl() + path, target.path());
        QCOMPARE(run.finished, 1);
        QVERIFY(run.success);
        QCOMPARE(ReadAll(run.file), FaultServer::Body(200000));
    }

    void failuresSaveNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("stallWindowMs");
        const QString nginx = m_nginx->BaseUrl();
        const QString faults = m_faults.BaseUrl();
        const int usualWindow = CDownloadManager().m_stallWindowMs;
        const auto row = [&](const char *name, const QString &url, const QString &reason, int window = 0) {
            QTest::newRow(name) << url << reason << (window > 0 ? window : usualWindow);
        };
        row("404 with an error page", nginx + "missing.zip", "HTTP 404");
        row("500 with an error page", faults + "500", "HTTP 500");
        row("500 with an error page without end", faults + "endless500", "HTTP 500");
        row("switch of protocols nobody asked for", faults + "switch", "HTTP 101");
        row("reset in the middle of the body", faults + "reset", "answer shorter than its length (65536 of 1048576 bytes)");
        row("body shorter than its length", faults + "short", "answer shorter than its length (50000 of 100000 bytes)");
        row("chunked, cut before the last chunk", faults + "chunkcut", "connection closed by the server");
        row("redirect loop", faults + "loop", "too many redirects");
        row("six redirects", nginx + "hop2", "too many redirects");
        row("connection refused", QString("http://127.0.0.1:%1/x.zip").arg(FreeLoopbackPort()), "connection refused");
        row("stall in the middle of the body", faults + "stall", "timed out (nothing received for 700 ms)");
        row("server that never answers", faults + "silent", "timed out");
        row("gzip answer", faults + "gzip/Common.zip", "compressed answer (gzip) refused");
        row("gzip bomb", faults + "gzipbomb/Common.zip", "compressed answer (gzip) refused");
        row("one byte every 50 ms, 100 bytes in 1 s wanted", faults + "drip", "stalled (less than 100 bytes in 1 s)", 1000);
        row("certificate from an untrusted CA", m_tlsNginx->BaseUrl() + "small.txt", "certificate error: ");
    }

    void failuresSaveNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QFETCH(int, stallWindowMs);
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.m_transferTimeoutMs = 700;
        downloader.m_stallWindowMs = stallWindowMs;
        downloader.m_stallMinBytes = 100;
        const qint64 memoryBefore = PeakMemory();
        const Run run = Fetch(downloader, url, target.path());
        QCOMPARE(run.finished, 1);
        QCOMPARE(run.canceled, 0);
        QVERIFY(!run.success);
        QVERIFY2(downloader.m_errorText.contains(reason), qPrintable(downloader.m_errorText));
        QCOMPARE(Entries(target.path()), QStringList());
        QCOMPARE(OpenFilesIn(target.path()), 0);  // no partial file left behind either
        QVERIFY(downloader.m_ready);
        // Nothing was inflated or buffered whole on the way.
        QVERIFY2(PeakMemory() - memoryBefore < 16 * 1024 * 1024, qPrintable(QString::number(PeakMemory() - memoryBefore)));
    }

    void requestsAskForNoEncoding()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        m_faults.m_requestHeads.clear();
        Fetch(downloader, m_faults.BaseUrl() + "loop", target.path());  // the first request and every redirect
        QVERIFY(m_faults.m_requestHeads.size() > 1);
        const QRegularExpression identity("^accept-encoding: *identity\\s*$",
                                          QRegularExpression::MultilineOption
                                              | QRegularExpression::CaseInsensitiveOption);
        for (const QByteArray &head : m_faults.m_requestHeads)
            QVERIFY2(identity.match(QString::fromLatin1(head)).hasMatch(), head.constData());
    }

    // Twenty bytes a second: a stall under a 100-byte minimum, steady enough under 10 bytes.
    void slowButSteadyIsNoStall()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.m_stallWindowMs = 1000;
        downloader.m_stallMinBytes = 10;
        const Run run = Fetch(downloader, m_faults.BaseUrl() + "drip", target.path());
        QVERIFY2(run.success, qPrintable(downloader.m_errorText));
        QCOMPARE(downloader.m_errorText, QString());
        QCOMPARE(ReadAll(run.file), FaultServer::Body(60));
    }

    // With the test CA trusted (by this downloader only), the certificate check passes and the
    // rest of the rules still apply.
    void httpsWithTrustedCa_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file") << "small.txt" << "";
        QTest::newRow("redirect to plain http") << "to-http" << "redirect from https to http refused";
    }

    void httpsWithTrustedCa()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.m_network.m_caFile = m_ca.CaCertificate();
        const Run run = Fetch(downloader, m_tlsNginx->BaseUrl() + path, target.path());
        QCOMPARE(downloader.m_errorText, reason);
        QCOMPARE(run.success, reason.isEmpty());
        if (run.success)
            QCOMPARE(ReadAll(run.file), ReadAll(m_served.path() + "/" + path));
        else
            QCOMPARE(Entries(target.path()), QStringList());
    }

    void freshNamesNeverOverwrite_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first name free") << QStringList() << "/x/Versions.ini" << "Versions.ini";
        QTest::newRow("numbered before the suffix")
            << QStringList{"Versions.ini"} << "/x/Versions.ini" << "Versions.1.ini";
        QTest::newRow("next free number")
            << QStringList{"Versions.ini", "Versions.1.ini"} << "/Versions.ini" << "Versions.2.ini";
        QTest::newRow("last suffix only") << QStringList{"a.tar.gz"} << "/a.tar.gz" << "a.tar.1.gz";
        QTest::newRow("no suffix") << QStringList{"README"} << "/README" << "README.1";
        QTest::newRow("empty name") << QStringList() << "/dir/" << "download";
        QTest::newRow("name that is all suffix") << QStringList() << "/.vxrc" << ".vxrc";
        QTest::newRow("all suffix, numbered at the end") << QStringList{".vxrc"} << "/.vxrc" << ".vxrc.1";
        QTest::newRow("encoded name decoded") << QStringList() << "/my%20file.zip" << "my file.zip";
    }

    void freshNamesNeverOverwrite()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir target;
        for (const QString &name : existing) {
            QFile file(target.path() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        CDownloadManager downloader;
        downloader.m_targetDir = target.path() + "/";
        QCOMPARE(downloader.SaveFileName(QUrl("http://h" + path)), target.path() + "/" + expected);
    }

    void realDownloadTakesFreshName()
    {
        QTemporaryDir target;
        for (const QString name : {"Versions.ini", "Versions.1.ini"}) {
            QFile file(target.path() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        CDownloadManager downloader;
        const Run run = Fetch(downloader, m_nginx->BaseUrl() + "Versions.ini", target.path());
        QVERIFY(run.success);
        QCOMPARE(run.file, target.path() + "/Versions.2.ini");
        QCOMPARE(ReadAll(target.path() + "/Versions.ini"), QByteArray("old"));
        QCOMPARE(ReadAll(run.file), QByteArray("Kestrel=3.2\n"));
    }

    // m_file then names the file that could not be written.
    void writeFailures_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("target folder missing") << false << "/missing/big.bin" << ": No such file or directory";
        QTest::newRow("disk full") << true << "/big.bin" << ": File too large";
    }

    void writeFailures()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir target;
        const QString dir = diskFull ? target.path() : target.path() + "/missing";
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        if (diskFull) {
            // Writes past 1 MiB fail with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 1024 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        CDownloadManager downloader;
        const Run run = Fetch(downloader, m_nginx->BaseUrl() + "big.bin", dir);
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(run.finished, 1);
        QVERIFY(!run.success);
        QCOMPARE(run.file, target.path() + file);
        QCOMPARE(downloader.m_errorText, "cannot write " + target.path() + file + reason);
        QCOMPARE(Entries(target.path()), QStringList());
        QCOMPARE(OpenFilesIn(target.path()), 0);
    }

    // Each row's first attempt is cut after FaultServer::CutHalf bytes; the repeat asks for the
    // rest where the first answer gave a validator that promises the same bytes, and gets what
    // the row's server answers. The saved file is always one whole release, never a mix; an
    // answer to the resume that is not provably the rest is dropped for a whole request within
    // the same repeat.
    void retryAsksForTheRest_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("ifRange");   // empty: the repeat asks for the whole file
        QTest::addColumn<QByteArray>("expected");  // the saved file
        QTest::addColumn<qint64>("resumedAt");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("requests");  // made by the repeat
        const QByteArray v1 = "\"v1\"";
        const QByteArray original = FaultServer::CutBody();
        const QByteArray changed = FaultServer::ChangedBody();
        const QByteArray oldDate = FaultServer::OldDate;
        QTest::newRow("dropped mid-body, rest appended") << "cut" << v1 << original << qint64(150000) << "" << 1;
        QTest::newRow("server ignoring Range: whole file again") << "cut-norange" << v1 << original << qint64(0) << "" << 1;
        QTest::newRow("file changed, If-Range honoured: whole new file")
            << "cut-changed" << v1 << changed << qint64(0) << "" << 1;
        QTest::newRow("ETag changed, If-Range ignored: whole new file")
            << "cut-ignoresifrange" << v1 << changed << qint64(0) << "another version (ETag \"v2\", not \"v1\")" << 2;
        QTest::newRow("206 from the wrong place: whole file")
            << "cut-wrongstart" << v1 << original << qint64(0)
            << "range bytes 149900-299999/300000, not from byte 150000" << 2;
        QTest::newRow("total differs: whole new file")
            << "cut-total" << v1 << FaultServer::LongerBody() << qint64(0)
            << "range bytes 150000-300099/300100, but the file had 300000 bytes" << 2;
        QTest::newRow("416 at the end of a file now as long as the part kept: whole new file")
            << "cut-416" << v1 << FaultServer::ShrunkBody() << qint64(0)
            << "HTTP 416 (bytes */150000) for 150000 of 300000 bytes" << 2;
        QTest::newRow("range ending at 2^63 - 1: whole file")
            << "cut-hugerange" << v1 << original << qint64(0)
            << "range bytes 150000-9223372036854775807/300000, not to the end of the file" << 2;
        QTest::newRow("multipart answer: whole file")
            << "cut-multipart" << v1 << original << qint64(0) << "an answer in several parts" << 2;
        QTest::newRow("weak ETag only: no resume") << "cut-weak" << QByteArray() << original << qint64(0) << "" << 1;
        QTest::newRow("weak ETag, Last-Modified long before Date: resumed on the date")
            << "cut-weakold" << oldDate << original << qint64(150000) << "" << 1;
        QTest::newRow("Last-Modified only, long before Date: resumed on the date")
            << "cut-lastmod" << oldDate << original << qint64(150000) << "" << 1;
        QTest::newRow("Last-Modified only, 10 s before Date: no resume")
            << "cut-lastmod-recent" << QByteArray() << original << qint64(0) << "" << 1;
    }

    void retryAsksForTheRest()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, ifRange);
        QFETCH(QByteArray, expected);
        QFETCH(qint64, resumedAt);
        QFETCH(QString, refusal);
        QFETCH(int, requests);
        QTemporaryDir target;
        CDownloadManager downloader;
        const QString url = m_faults.BaseUrl() + mode + "/" + QTest::currentDataTag() + "/pkg.zip";
        const Run cut = Fetch(downloader, url, target.path());
        QVERIFY(!cut.success);
        QCOMPARE(downloader.m_errorText, QString("answer shorter than its length (150000 of 300000 bytes)"));
        QCOMPARE(Entries(target.path()), QStringList());
        const bool resumable = !ifRange.isEmpty();
        QCOMPARE(OpenFilesIn(target.path()), resumable ? 1 : 0);  // the partial file, kept for the repeat

        const int before = m_faults.m_requestHeads.size();
        // What the partial file holds, as told to whoever reads it while it grows (the unpack
        // ahead): the kept bytes go on only when the answer is their rest.
        QSignalSpy restarted(&downloader, &CDownloadManager::partialRestarted);
        QSignalSpy written(&downloader, &CDownloadManager::partialWritten);
        const Run repeat = Fetch(downloader, url, target.path());
        QCOMPARE(m_faults.m_requestHeads.size() - before, requests);
        const QString head = QString::fromLatin1(m_faults.m_requestHeads[before]).toLower();
        QCOMPARE(head.contains("\r\nrange: bytes=150000-"), resumable);
        QCOMPARE(head.contains("\r\nif-range: " + QString::fromLatin1(ifRange).toLower()), resumable);
        if (requests == 2)
            QVERIFY(!m_faults.m_requestHeads.last().toLower().contains("\r\nrange:"));
        QCOMPARE(repeat.finished, 1);
        QVERIFY2(repeat.success, qPrintable(downloader.m_errorText));
        QCOMPARE(downloader.m_resumeRefusal, refusal);
        QCOMPARE(downloader.m_resumedAt, resumedAt);
        QCOMPARE(restarted.isEmpty(), resumedAt > 0);
        QVERIFY(!written.isEmpty());
        QCOMPARE(written.last().first().toLongLong(), qint64(expected.size()));
        QCOMPARE(Entries(target.path()), QStringList{"pkg.zip"});
        QVERIFY(ReadAll(repeat.file) == expected);
        QCOMPARE(OpenFilesIn(target.path()), 0);
    }

    // The rest of a kept file must end where the file ended: neither more nor less is saved.
    void restOfAnotherLengthFails_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("runs past the range") << "cut-restlong" << "longer than 300000 bytes";
        QTest::newRow("ends before the range does")
            << "cut-restshort" << "answer shorter than its length (299900 of 300000 bytes)";
    }

    void restOfAnotherLengthFails()
    {
        QFETCH(QString, mode);
        QFETCH(QString, error);
        QTemporaryDir target;
        CDownloadManager downloader;
        const QString url = m_faults.BaseUrl() + mode + "/" + QTest::currentDataTag() + "/pkg.zip";
        QVERIFY(!Fetch(downloader, url, target.path()).success);
        const Run repeat = Fetch(downloader, url, target.path());
        QCOMPARE(downloader.m_resumedAt, qint64(150000));
        QVERIFY(!repeat.success);
        QCOMPARE(downloader.m_errorText, error);
        QCOMPARE(Entries(target.path()), QStringList());
    }

    // What the server's manifest lists: the size is a bound while the bytes arrive, and the
    // SHA-256 of what was written decides before the file is named.
    void listedContent_data()
    {
        QTest::addColumn<QString>("path");  // on the fault server
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("content");  // whose SHA-256 is listed
        QTest::addColumn<QString>("error");       // empty: saved
        const QByteArray small = FaultServer::Body(1000);
        QTest::newRow("as listed") << "small.txt" << qint64(1000) << small << "";
        QTest::newRow("another file of the same size")
            << "small.txt" << qint64(1000) << FaultServer::Body(1001).right(1000)
            << "its SHA-256 differs from the server's manifest";
        QTest::newRow("one byte longer than listed: refused before its first byte")
            << "small.txt" << qint64(999) << small.left(999) << "longer than the 999 bytes the server's manifest lists";
        QTest::newRow("shorter than listed") << "small.txt" << qint64(1001) << small + "x"
                                             << "1000 bytes, not the 1001 the server's manifest lists";
        QTest::newRow("data without end: cut off") << "endless" << qint64(100000) << QByteArray()
                                                   << "longer than the 100000 bytes the server's manifest lists";
    }

    void listedContent()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.ExpectContent(size, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        const QString url = (path == "endless" ? m_faults.BaseUrl() : m_nginx->BaseUrl()) + path;
        const Run run = Fetch(downloader, url, target.path());
        QCOMPARE(run.finished, 1);
        QCOMPARE(downloader.m_errorText, error);
        QCOMPARE(run.success, error.isEmpty());
        QCOMPARE(Entries(target.path()), error.isEmpty() ? QStringList{path} : QStringList());
        QCOMPARE(OpenFilesIn(target.path()), 0);  // nothing kept for a repeat either
    }

    // The hash goes on over a resumed transfer: the kept part and the rest make the listed file.
    void listedContentAcrossResume()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        const QByteArray whole = FaultServer::CutBody();
        downloader.ExpectContent(whole.size(), QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex());
        const QString url = m_faults.BaseUrl() + "cut/listed/pkg.zip";
        QVERIFY(!Fetch(downloader, url, target.path()).success);
        const Run repeat = Fetch(downloader, url, target.path());
        QVERIFY2(repeat.success, qPrintable(downloader.m_errorText));
        QCOMPARE(downloader.m_resumedAt, qint64(150000));
        QVERIFY(ReadAll(repeat.file) == whole);
    }

    // nginx honours ranges: a transfer that stalls after 512 KiB is resumed where it stopped.
    void retryResumesFromNginx()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.m_stallWindowMs = 300;
        downloader.m_stallMinBytes = 1024 * 1024;
        const Run stalled = Fetch(downloader, m_nginx->BaseUrl() + "slow.bin", target.path());
        QVERIFY(!stalled.success);
        QVERIFY2(downloader.m_errorText.startsWith("stalled"), qPrintable(downloader.m_errorText));
        QCOMPARE(OpenFilesIn(target.path()), 1);

        downloader.m_stallMinBytes = 1024;
        const Run repeat = Fetch(downloader, m_nginx->BaseUrl() + "slow.bin", target.path());
        QVERIFY2(repeat.success, qPrintable(downloader.m_errorText));
        QVERIFY2(downloader.m_resumedAt >= 512 * 1024, qPrintable(QString::number(downloader.m_resumedAt)));
        QVERIFY(ReadAll(repeat.file) == m_slow);
        QVERIFY2(m_nginx->AccessLog().last().contains("\" 206 "), qPrintable(m_nginx->AccessLog().last()));
        QCOMPARE(OpenFilesIn(target.path()), 0);
    }

    // A kept partial file serves only the next attempt at its own URL.
    void keptPartialGoesOtherwise_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("another URL next") << false;
        QTest::newRow("cancel while idle") << true;
    }

    void keptPartialGoesOtherwise()
    {
        QFETCH(bool, cancel);
        QTemporaryDir target;
        CDownloadManager downloader;
        QSignalSpy canceled(&downloader, &CDownloadManager::canceled);
        const QString url = m_faults.BaseUrl() + "cut/" + QTest::currentDataTag() + "/pkg.zip";
        QVERIFY(!Fetch(downloader, url, target.path()).success);
        QCOMPARE(OpenFilesIn(target.path()), 1);
        if (cancel)
            downloader.downloadCanceled();
        else
            QVERIFY(Fetch(downloader, m_nginx->BaseUrl() + "small.txt", target.path()).success);
        QCOMPARE(OpenFilesIn(target.path()), 0);
        QCOMPARE(canceled.size(), 0);  // nothing ran: no transfer was canceled

        const Run again = Fetch(downloader, url, target.path());
        QVERIFY(!m_faults.m_requestHeads.last().toLower().contains("\r\nrange:"));
        QVERIFY(again.success);
        QVERIFY(ReadAll(again.file) == FaultServer::CutBody());
    }

    // The writer is held up after every MiB, as by a slow disk: the transfer must stop taking
    // data from the socket instead of buffering the file.
    void memoryStaysBoundedUnderSlowWriter()
    {
        const int size = 128 * 1024 * 1024;
        {
            QFile file(m_served.path() + "/memory.bin");
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block = RandomBytes(1024 * 1024, 3);
            for (int written = 0; written < size; written += block.size())
                QCOMPARE(file.write(block), qint64(block.size()));
        }
        QTemporaryDir target;
        CDownloadManager downloader;
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        downloader.m_targetDir = target.path() + "/";
        downloader.m_file = m_nginx->BaseUrl() + "memory.bin";
        const qint64 before = ResidentMemory();
        qint64 peak = before;
        qint64 heldUpAt = 0;
        connect(&downloader, &CDownloadManager::partialWritten, this, [&](qint64 bytesOnDisk) {
            if (bytesOnDisk - heldUpAt < 1024 * 1024)
                return;
            heldUpAt = bytesOnDisk;
            QThread::msleep(20);  // each MiB: 50 MiB/s at most, far below loopback's pace
            peak = qMax(peak, ResidentMemory());
        });
        downloader.execute();
        QVERIFY(finished.wait(120000));
        QFile::remove(m_served.path() + "/memory.bin");
        QVERIFY2(downloader.m_success, qPrintable(downloader.m_errorText));
        QCOMPARE(QFileInfo(downloader.m_file).size(), qint64(size));
        // Measured: under 1 MiB (each piece goes to the file as it is read from the socket); a
        // buffered reply took 6 MiB here, and up to 90 MiB on a loaded machine.
        QVERIFY2(peak - before < 8 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20) + " MiB"));
    }

    void secondExecuteDuringTransferIsIgnored()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        const int before = m_faults.m_requests;
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        downloader.m_targetDir = target.path() + "/";
        downloader.m_file = m_faults.BaseUrl() + "trickle";
        downloader.execute();
        downloader.execute();
        QVERIFY(finished.wait(5000));
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_faults.m_requests - before, 1);
        QVERIFY(downloader.m_success);
        QCOMPARE(ReadAll(downloader.m_file), FaultServer::Body(5000));
    }

    void cancelRemovesPartialFile()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        QSignalSpy canceled(&downloader, &CDownloadManager::canceled);
        downloader.m_targetDir = target.path() + "/";
        downloader.m_file = m_faults.BaseUrl() + "stall";
        downloader.execute();
        QTest::qWait(300);  // part of the body has arrived; the server then stalls
        QCOMPARE(Entries(target.path()), QStringList());  // never a final name
        QCOMPARE(OpenFilesIn(target.path()), 1);          // the partial file
        downloader.downloadCanceled();
        QTest::qWait(200);
        QCOMPARE(canceled.size(), 1);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!downloader.m_success);
        QCOMPARE(downloader.m_errorText, QString("canceled"));
        QVERIFY(downloader.m_ready);
        QCOMPARE(Entries(target.path()), QStringList());
        QCOMPARE(OpenFilesIn(target.path()), 0);

        // Idle: nothing happens, nothing is emitted; the downloader serves the next transfer.
        downloader.downloadCanceled();
        QCOMPARE(canceled.size(), 1);
        const Run next = Fetch(downloader, m_nginx->BaseUrl() + "small.txt", target.path());
        QVERIFY(next.success);
    }

    void progressReachesAttachedWindow()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        CDlProgressBarWnd window(nullptr);
        downloader.m_progress = &window;
        QStringList texts;
        QList<int> values;
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        downloader.m_targetDir = target.path() + "/";
        downloader.m_file = m_faults.BaseUrl() + "trickle";
        downloader.execute();
        // Connected after the downloader's own slot, so this sees what each report showed. The
        // window's refresh handles pending events: the end of the transfer may come within it
        // and reset the window before this runs; such a report shows nothing of its own.
        connect(downloader.m_reply, &CHttpTransfer::progressed, this, [&]() {
            if (!downloader.m_ready) {
                texts << window.m_label->text();
                values << window.m_bar->value();
            }
        });
        QVERIFY(finished.wait(5000));
        QVERIFY(downloader.m_success);
        QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
        const QRegularExpression rate("^\\d+\\.\\d (bytes/sec|KiB/s|MiB/s)$");
        for (const QString &text : texts)
            QVERIFY2(rate.match(text).hasMatch(), qPrintable(text));
        QVERIFY(values.contains(20) || values.contains(40));
        // after the transfer the window is reset
        QCOMPARE(window.m_label->text(), QString());
        QCOMPARE(window.m_bar->value(), 0);
        QCOMPARE(window.m_total, qint64(-1));
    }

    // After a resume the window counts the file's bytes, kept ones included, and the rate only
    // what this answer brought in its own time; a total near the largest qint64 stops there.
    void progressAfterResume_data()
    {
        QTest::addColumn<qint64>("resumedAt");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("shownReceived");
        QTest::addColumn<qint64>("shownTotal");
        QTest::newRow("1 GiB kept, 1 KiB received") << qint64(1) * 1024 * 1024 * 1024 << qint64(1024) << qint64(2048)
                                                   << qint64(1073742848) << qint64(1073743872);
        QTest::newRow("a total that would pass the largest qint64")
            << qint64(150000) << qint64(10) << qint64(9223372036854775800) << qint64(150010)
            << qint64(9223372036854775807);
        QTest::newRow("total unknown stays unknown") << qint64(150000) << qint64(10) << qint64(-1) << qint64(150010)
                                                    << qint64(-1);
        // What Qt passes on for "Content-Length: -10".
        QTest::newRow("a negative total is unknown") << qint64(0) << qint64(4) << qint64(-10) << qint64(4) << qint64(-1);
    }

    void progressAfterResume()
    {
        QFETCH(qint64, resumedAt);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(qint64, shownReceived);
        QFETCH(qint64, shownTotal);
        CDownloadManager downloader;
        CDlProgressBarWnd window(nullptr);
        downloader.m_progress = &window;
        downloader.m_resumedAt = resumedAt;
        downloader.m_timer.start();
        downloader.downloadProgress(received, total);
        QCOMPARE(window.m_received, shownReceived);
        QCOMPARE(window.m_total, shownTotal);
        // At most 1024 bytes in at least a millisecond: never MB/s.
        QVERIFY2(window.m_text.endsWith("KiB/s") || window.m_text.endsWith("bytes/sec"), qPrintable(window.m_text));
    }

    // A window once attached and then taken away is neither fed nor reset any more.
    void noWindowNoRate()
    {
        QTemporaryDir target;
        CDownloadManager downloader;
        CDlProgressBarWnd window(nullptr);
        downloader.m_progress = &window;
        window.m_text = "untouched";
        QVERIFY(Fetch(downloader, m_faults.BaseUrl() + "trickle", target.path()).success);
        QCOMPARE(window.m_text, QString());  // attached: fed, then reset
        downloader.m_progress = nullptr;
        window.m_text = "untouched";
        const Run run = Fetch(downloader, m_faults.BaseUrl() + "trickle", target.path());
        QVERIFY(run.success);
        QCOMPARE(window.m_text, QString("untouched"));
        QCOMPARE(ReadAll(run.file), FaultServer::Body(5000));
    }

    void rateText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes per second") << qint64(512) << qint64(1000) << "512.0 bytes/sec";
        QTest::newRow("one digit: width 3 is already filled, no padding") << qint64(5) << qint64(1000) << "5.0 bytes/sec";
        QTest::newRow("KiB/s") << qint64(1536) << qint64(1000) << "1.5 KiB/s";
        QTest::newRow("just below 1 MiB/s") << qint64(1048575) << qint64(1000) << "1024.0 KiB/s";
        QTest::newRow("MiB/s") << qint64(3 * 1048576) << qint64(1000) << "3.0 MiB/s";
        QTest::newRow("no whole millisecond yet counts as one") << qint64(100) << qint64(0) << "97.7 KiB/s";
        QTest::newRow("nothing received") << qint64(0) << qint64(0) << "0.0 bytes/sec";
    }

    void rateText()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(CDownloadManager::RateText(bytes, ms), expected);
    }

    void progressWindowPercent_data()
    {
        QTest::addColumn<QList<qint64>>("counts");  // received, total pairs, applied in order
        QTest::addColumn<int>("expected");
        const qint64 gib = 1024LL * 1024 * 1024;
        QTest::newRow("quarter") << QList<qint64>{512, 2048} << 25;
        QTest::newRow("truncated, never rounded up") << QList<qint64>{2047, 2048} << 99;
        QTest::newRow("total unknown") << QList<qint64>{500, -1} << 0;
        QTest::newRow("total zero") << QList<qint64>{500, 0} << 0;
        QTest::newRow("above 2 GiB in 64 bits") << QList<qint64>{3 * gib, 4 * gib} << 75;
        QTest::newRow("above the total keeps the previous value") << QList<qint64>{1, 2, 3000, 2000} << 50;
    }

    void progressWindowPercent()
    {
        QFETCH(QList<qint64>, counts);
        QFETCH(int, expected);
        CDlProgressBarWnd window(nullptr);
        QCOMPARE(window.m_label->text(), QString("..."));
        QCOMPARE(window.m_bar->value(), -1);  // no value before the first refresh
        for (int i = 0; i < counts.size(); i += 2) {
            window.m_received = counts[i];
            window.m_total = counts[i + 1];
            window.m_text = "1.5 KiB/s";
            window.Refresh();
        }
        QCOMPARE(window.m_bar->value(), expected);
        QCOMPARE(window.m_label->text(), QString("1.5 KiB/s"));
        window.Reset();
        QCOMPARE(window.m_label->text(), QString());
        QCOMPARE(window.m_bar->value(), 0);
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
