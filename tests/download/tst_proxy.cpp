// The downloader and the real program through the system's proxy setting, against a real proxy
// (tinyproxy) and a real nginx on 127.0.0.1. The downloader never sends a request for localhost
// or a loopback address through a proxy, so the servers are reached by a name of their own that
// /etc/hosts gives 127.0.0.1: the suite runs as root inside scripts/sandbox, where /etc/hosts is an overlay.
// Each row tells from the proxies' own logs whether a request went through one.
#include "common/NginxServer.h"
#include "common/SampleServer.h"
#include "common/TestCa.h"
#include "common/TinyProxy.h"
#include "download/CDownloadManager.h"
#include "download/CSystemProxyFactory.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
const QString ServerName = "files.vxsetup.test";
// With the macOS installation chosen, the stand-in scutil (first on PATH) tells the system settings.
const char *const ProxyVariables[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                                      "VXSETUP_PLATFORM", "VX_SCUTIL_HTTP", "VX_SCUTIL_HTTPS", "VX_SCUTIL_EXCEPTIONS"};
const QByteArray Body = "Kestrel=3.2\n";
}  // namespace

class TestProxy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_served;
    QTemporaryDir m_bin;  // the stand-in scutil
    TestCa m_ca;
    std::unique_ptr<NginxServer> m_http;
    std::unique_ptr<NginxServer> m_https;
    SampleServer m_sample;
    TinyProxy m_open;
    TinyProxy m_auth;     // asks for ann's password
    TinyProxy m_denying;  // serves another network only
    quint16 m_deadPort = 0;

    // {open}, {auth}, {deny}: those proxies' addresses; {dead}: a port nothing listens on;
    // {http}, {https}, {sample}: the servers' ports.
    QString Filled(QString text) const
    {
        return text.replace("{open}", m_open.Url())
            .replace("{open-host}", QString("127.0.0.1:%1").arg(m_open.Port()))
            .replace("{auth}", QString("127.0.0.1:%1").arg(m_auth.Port()))
            .replace("{deny}", QString("127.0.0.1:%1").arg(m_denying.Port()))
            .replace("{dead}", QString("127.0.0.1:%1").arg(m_deadPort))
            .replace("{http}", QString::number(QUrl(m_http->BaseUrl()).port()))
            .replace("{sample}", QString::number(QUrl(m_sample.BaseUrl()).port()))
            .replace("{https}", QString::number(QUrl(m_https->BaseUrl()).port()));
    }

    static void ClearProxyVariables()
    {
        for (const char *name : ProxyVariables)
            qunsetenv(name);
    }

    QStringList AllRequests() const { return m_open.Requests() + m_auth.Requests() + m_denying.Requests(); }

private slots:
    // The server's address by its name.
    static QString ByName(const QString &url) { return QString(url).replace("127.0.0.1", ServerName); }

    void initTestCase()
    {
        if (geteuid() != 0 || qEnvironmentVariable("VX_IN_SANDBOX") != "1")
            QSKIP("runs as root inside scripts/sandbox only (see program_e2e.sh)");
        QFile hosts("/etc/hosts");
        QVERIFY(hosts.open(QIODevice::Append) && hosts.write("127.0.0.1 " + ServerName.toUtf8() + "\n") > 0);
        hosts.close();
        ClearProxyVariables();
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/download/scutil", m_bin.filePath("scutil")));
        qputenv("PATH", (m_bin.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
        CSystemProxyFactory::Install();
        QFile file(m_served.filePath("Versions.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Body) == Body.size());
        file.close();
        QFile::setPermissions(m_served.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther);
        m_http = std::make_unique<NginxServer>(m_served.path());
        QVERIFY2(m_http->Start(), qPrintable(m_http->ErrorText()));
        QVERIFY2(m_ca.Create(), qPrintable(m_ca.ErrorText()));
        m_https = std::make_unique<NginxServer>(m_served.path());
        m_https->ServeTls(m_ca.ServerCertificate(), m_ca.ServerKey());
        QVERIFY2(m_https->Start(), qPrintable(m_https->ErrorText()));
        QVERIFY2(m_sample.Start(), qPrintable(m_sample.Error()));
        QVERIFY2(m_open.Start(), qPrintable(m_open.ErrorText()));
        QVERIFY2(m_auth.Start("BasicAuth ann s3cret"), qPrintable(m_auth.ErrorText()));
        QVERIFY2(m_denying.Start("Allow 10.9.9.9"), qPrintable(m_denying.ErrorText()));
        m_deadPort = FreeLoopbackPort();
    }

    void cleanup() { ClearProxyVariables(); }

    // Which hosts no_proxy sends directly.
    void bypassed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("empty list") << "example.com" << "" << false;
        QTest::newRow("star takes every host") << "example.com" << "*" << true;
        QTest::newRow("same host") << "files.example.com" << "files.example.com" << true;
        QTest::newRow("letter case does not count") << "Files.Example.COM" << "files.example.com" << true;
        QTest::newRow("a domain takes its subdomains") << "files.example.com" << "example.com" << true;
        QTest::newRow("leading dot") << "files.example.com" << ".example.com" << true;
        QTest::newRow("leading star dot") << "files.example.com" << "*.example.com" << true;
        QTest::newRow("only whole labels") << "badexample.com" << "example.com" << false;
        QTest::newRow("subdomain does not take its parent") << "example.com" << "files.example.com" << false;
        QTest::newRow("list with spaces, port ignored") << "intranet" << "localhost, intranet:8080" << true;
        QTest::newRow("IP address") << "127.0.0.1" << "localhost,127.0.0.1" << true;
        QTest::newRow("IP address is no suffix") << "10.127.0.0.1" << "127.0.0.1" << false;
        QTest::newRow("another IP address") << "127.0.0.2" << "127.0.0.1" << false;
        QTest::newRow("network in CIDR form") << "10.1.2.3" << "10.0.0.0/8" << true;
        QTest::newRow("outside the network") << "11.1.2.3" << "10.0.0.0/8" << false;
        QTest::newRow("IPv6 in brackets") << "[::1]" << "::1" << true;
        QTest::newRow("a name is no address") << "localhost" << "127.0.0.1" << false;
    }

    void bypassed()
    {
        QFETCH(QString, host);
        QFETCH(QString, noProxy);
        QFETCH(bool, bypassed);
        QCOMPARE(CSystemProxyFactory::Bypassed(host, noProxy), bypassed);
    }

    // One file fetched under each setting: whether it arrived, why not, and the requests the
    // proxies saw.
    void fetch_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("reason");  // empty: the file arrived
        QTest::addColumn<QStringList>("proxied");
        QTest::newRow("http through http_proxy")
            << QStringList{"http_proxy={open}"} << "http" << ""
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        QTest::newRow("proxy without a scheme")
            << QStringList{"http_proxy={dead}"} << "http"
            << "the proxy {dead} (http_proxy) refused the connection (is it running?)" << QStringList();
        QTest::newRow("https through https_proxy")
            << QStringList{"https_proxy={open}"} << "https" << "" << QStringList{"CONNECT files.vxsetup.test:{https} HTTP/1.1"};
        QTest::newRow("https through HTTPS_PROXY")
            << QStringList{"HTTPS_PROXY={open}"} << "https" << "" << QStringList{"CONNECT files.vxsetup.test:{https} HTTP/1.1"};
        QTest::newRow("HTTP_PROXY is not read") << QStringList{"HTTP_PROXY={open}"} << "http" << "" << QStringList();
        QTest::newRow("http_proxy is not for https") << QStringList{"http_proxy={open}"} << "https" << "" << QStringList();
        QTest::newRow("no_proxy names the server")
            << QStringList{"http_proxy={open}", "no_proxy=localhost,.vxsetup.test"} << "http" << "" << QStringList();
        QTest::newRow("NO_PROXY names the server")
            << QStringList{"https_proxy={open}", "NO_PROXY=files.vxsetup.test"} << "https" << "" << QStringList();
        QTest::newRow("https through the macOS system settings")
            << QStringList{"VXSETUP_PLATFORM=macos", "VX_SCUTIL_HTTPS={open-host}"} << "https" << ""
            << QStringList{"CONNECT files.vxsetup.test:{https} HTTP/1.1"};
        QTest::newRow("http through the macOS system settings")
            << QStringList{"VXSETUP_PLATFORM=macos", "VX_SCUTIL_HTTP={open-host}"} << "http" << ""
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        QTest::newRow("an exception of the macOS system settings names the server")
            << QStringList{"VXSETUP_PLATFORM=macos", "VX_SCUTIL_HTTP={open-host}", "VX_SCUTIL_EXCEPTIONS=*.vxsetup.test"}
            << "http" << "" << QStringList();
        QTest::newRow("dead proxy in the macOS system settings")
            << QStringList{"VXSETUP_PLATFORM=macos", "VX_SCUTIL_HTTP={dead}"} << "http"
            << "the proxy {dead} (system settings) refused the connection (is it running?)" << QStringList();
        QTest::newRow("http_proxy before the macOS system settings")
            << QStringList{"VXSETUP_PLATFORM=macos", "VX_SCUTIL_HTTP={dead}", "http_proxy={open}"} << "http" << ""
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        QTest::newRow("dead proxy") << QStringList{"http_proxy=http://{dead}"} << "http"
                                    << "the proxy {dead} (http_proxy) refused the connection (is it running?)"
                                    << QStringList();
        QTest::newRow("dead proxy for https")
            << QStringList{"https_proxy=http://{dead}"} << "https"
            << "the proxy {dead} (https_proxy) refused the connection (is it running?)" << QStringList();
        QTest::newRow("proxy asks for a password")
            << QStringList{"http_proxy=http://{auth}"} << "http"
            << "the proxy {auth} (http_proxy) asks for a user name and password; give them in the proxy setting "
               "(http://USER:PASSWORD@HOST:PORT)"
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        QTest::newRow("password in the setting")
            << QStringList{"http_proxy=http://ann:s3cret@{auth}"} << "http" << ""
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        // tinyproxy answers a wrong password with 401, not with another 407.
        QTest::newRow("wrong password in the setting")
            << QStringList{"http_proxy=http://ann:wrong@{auth}"} << "http"
            << "HTTP 401 (through the proxy {auth} (http_proxy))"
            << QStringList{"GET http://files.vxsetup.test:{http}/Versions.ini HTTP/1.1"};
        QTest::newRow("proxy refuses this client")
            << QStringList{"http_proxy=http://{deny}"} << "http" << "HTTP 403 (through the proxy {deny} (http_proxy))"
            << QStringList();
    }

    void fetch()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, scheme);
        QFETCH(QString, reason);
        QFETCH(QStringList, proxied);
        const QStringList before = AllRequests();
        for (const QString &setting : environment)
            qputenv(qPrintable(setting.section('=', 0, 0)), Filled(setting.section('=', 1)).toUtf8());
        QTemporaryDir target;
        CDownloadManager downloader;
        downloader.m_network.m_caFile = m_ca.CaCertificate();
        QSignalSpy finished(&downloader, &CDownloadManager::finished);
        downloader.m_targetDir = target.path() + "/";
        downloader.m_file = ByName((scheme == "http" ? m_http : m_https)->BaseUrl()) + "Versions.ini";
        QTimer::singleShot(0, &downloader, SLOT(execute()));
        QVERIFY(finished.wait(20000));
        QCOMPARE(downloader.m_errorText, Filled(reason));
        QCOMPARE(downloader.m_success, reason.isEmpty());
        if (downloader.m_success) {
            QFile file(downloader.m_file);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), Body);
        }
        // libcurl asks a proxy once without the password and again with it, in the HTTP version of
        // the proxy's answer: only the request's method and target count here.
        const auto withoutVersion = [](QStringList lines) {
            lines.replaceInStrings(QRegularExpression(" HTTP/1\\.[01]$"), QString());
            lines.removeDuplicates();
            return lines;
        };
        QStringList expected;
        for (const QString &line : proxied)
            expected << Filled(line);
        expected = withoutVersion(expected);
        const QStringList seen = withoutVersion(AllRequests().mid(before.size()));
        QCOMPARE(seen, expected);
    }

    // The real program (the Windows flow on its stand-in, unattended): start-up and downloads go
    // through the proxy, and a dead proxy ends the start-up with a reason that names it.
    void program_data()
    {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");  // a line standard error holds
        QTest::addColumn<QStringList>("proxied");
        QTest::newRow("installs through the proxy")
            << "{open}" << 4 << "Installation...\nSuccessfull ( C:/Solvane )." << ""
            << QStringList{"GET http://files.vxsetup.test:{sample}/Setup_install/Manifest.txt HTTP/1.1",
                           "GET http://files.vxsetup.test:{sample}/Setup_install/Manifest.txt.sig HTTP/1.1",
                           "GET http://files.vxsetup.test:{sample}/Setup_install/OEM/solvane/solvane.ini HTTP/1.1",
                           "GET http://files.vxsetup.test:{sample}/Setup_install/Versions.ini HTTP/1.1",
                           "GET http://files.vxsetup.test:{sample}/Setup_install/Win/Kestrel.zip HTTP/1.1"};
        QTest::newRow("dead proxy at start-up")
            << "http://{dead}" << 2 << "" 
            << "Start-up failed: could not obtain the server's manifest from "
               "http://files.vxsetup.test:{sample}/Setup_install/Manifest.txt: the proxy {dead} "
               "(http_proxy) refused the connection (is it running?)"
            << QStringList();
    }

    void program()
    {
        QFETCH(QString, proxy);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, proxied);
        QTemporaryDir work;
        QVERIFY(QDir().mkpath(work.filePath("root")) && QDir().mkpath(work.filePath("tmp")));
        const int before = m_open.Requests().size();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VXSETUP_SERVER_URL", ByName(m_sample.SetupUrl()));
        env.insert("VXSETUP_PLATFORM", "windows");
        env.insert("VXSETUP_WINDOWS_ROOT", work.filePath("root"));
        env.insert("TMPDIR", work.filePath("tmp"));
        env.insert("http_proxy", Filled(proxy));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        process.start(qEnvironmentVariable("VX_BINARY_DIR") + "/setup_win_solvane", {"Kestrel"});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(120000));
        const QString stdErr = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut + stdErr));
        QVERIFY2(stdErr.split('\n').contains(Filled(err)) || err.isEmpty(), qPrintable(stdErr));
        const QStringList requests = m_open.Requests().mid(before);
        for (const QString &line : proxied)
            QVERIFY2(requests.contains(Filled(line)), qPrintable(requests.join('\n')));
        QCOMPARE(requests.isEmpty(), proxied.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
