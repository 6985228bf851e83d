// The proxies of macOS's network settings: `scutil --proxy` output read into proxies, and the
// program's proxy choice with the tests' stand-in scutil (tests/download/scutil) first on PATH,
// the environment's variables still first.
#include "download/CScutilProxy.h"
#include "download/CSystemProxyFactory.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const char *const Variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                                 "VX_SCUTIL_HTTP", "VX_SCUTIL_HTTPS", "VX_SCUTIL_EXCEPTIONS",
                                 "VX_SCUTIL_EXCLUDE_SIMPLE"};

// As a Mac with a Web and a Secure Web proxy prints it; the interface's own copy under
// __SCOPED__ names another proxy, which must not be taken.
const char *const BothProxies = R"(<dictionary> {
  ExceptionsList : <array> {
    0 : *.local
    1 : 169.254/16
    2 : intranet.example.com
  }
  ExcludeSimpleHostnames : 1
  FTPPassive : 1
  HTTPEnable : 1
  HTTPPort : 3128
  HTTPProxy : proxy.example.com
  HTTPSEnable : 1
  HTTPSPort : 8443
  HTTPSProxy : secure.example.com
  ProxyAutoConfigEnable : 0
  __SCOPED__ : <dictionary> {
    en0 : <dictionary> {
      HTTPEnable : 1
      HTTPPort : 9999
      HTTPProxy : scoped.example.com
    }
  }
}
)";

const char *const WebProxyOff = R"(<dictionary> {
  HTTPEnable : 0
  HTTPPort : 3128
  HTTPProxy : proxy.example.com
  HTTPSEnable : 1
  HTTPSPort : 3129
  HTTPSProxy : fd00::5
}
)";

const char *const NoProxies = R"(<dictionary> {
  FTPPassive : 1
  HTTPEnable : 0
  HTTPSEnable : 0
  ProxyAutoConfigEnable : 0
}
)";
}  // namespace

class TestScutilProxy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_bin;

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::copy(qEnvironmentVariable("VX_SOURCE_DIR") + "/tests/download/scutil", m_bin.filePath("scutil")));
        qputenv("PATH", (m_bin.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
        qputenv("VXSETUP_PLATFORM", "macos");
        CSystemProxyFactory::Install();
    }

    void cleanup()
    {
        for (const char *name : Variables)
            qunsetenv(name);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("https");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("simpleHostsDirect");
        QTest::newRow("web and secure web proxy, exceptions")
            << BothProxies << "proxy.example.com:3128" << "secure.example.com:8443"
            << "*.local,169.254.0.0/16,intranet.example.com" << true;
        QTest::newRow("web proxy off, secure web proxy by IPv6 address")
            << WebProxyOff << "" << "[fd00::5]:3129" << "" << false;
        QTest::newRow("no proxies") << NoProxies << "" << "" << "" << false;
        QTest::newRow("not scutil's output") << "No proxy settings\n" << "" << "" << "" << false;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, http);
        QFETCH(QString, https);
        QFETCH(QString, noProxy);
        QFETCH(bool, simpleHostsDirect);
        const CScutilProxy settings = CScutilProxy::Parse(text);
        QCOMPARE(settings.ProxyFor("http"), http);
        QCOMPARE(settings.ProxyFor("https"), https);
        QCOMPARE(settings.NoProxyList(), noProxy);
        QCOMPARE(settings.ExcludesSimpleHostnames(), simpleHostsDirect);
    }

    // The proxy each request takes, with the stand-in scutil's settings and the environment.
    void proxyChosen_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxy");  // empty: directly
        const QStringList system = {"VX_SCUTIL_HTTP=proxy.example.com:3128", "VX_SCUTIL_HTTPS=secure.example.com:8443",
                                    "VX_SCUTIL_EXCEPTIONS=*.local,169.254/16,intranet.example.com",
                                    "VX_SCUTIL_EXCLUDE_SIMPLE=1"};
        QTest::newRow("http from the settings")
            << system << "http://files.example.com/Setup_install/" << "proxy proxy.example.com:3128 (system settings)";
        QTest::newRow("https from the settings")
            << system << "https://files.example.com/Setup_install/" << "proxy secure.example.com:8443 (system settings)";
        QTest::newRow("an exception by pattern") << system << "http://printer.local/" << "";
        QTest::newRow("an exception by host") << system << "https://intranet.example.com/" << "";
        QTest::newRow("an exception by partial network") << system << "http://169.254.7.1/" << "";
        QTest::newRow("a simple host name") << system << "http://fileserver/" << "";
        QTest::newRow("simple host names through the proxy when not excluded")
            << QStringList{"VX_SCUTIL_HTTP=proxy.example.com:3128"} << "http://fileserver/"
            << "proxy proxy.example.com:3128 (system settings)";
        QTest::newRow("http_proxy first") << system + QStringList{"http_proxy=http://env.example.com:8080"}
                                          << "http://files.example.com/" << "proxy env.example.com:8080 (http_proxy)";
        QTest::newRow("no_proxy of the environment adds to the exceptions")
            << system + QStringList{"no_proxy=files.example.com"} << "https://files.example.com/" << "";
        QTest::newRow("https_proxy for https, the settings still for http")
            << system + QStringList{"https_proxy=http://env.example.com:8080"} << "http://files.example.com/"
            << "proxy proxy.example.com:3128 (system settings)";
        QTest::newRow("nothing set") << QStringList() << "http://files.example.com/" << "";
        QTest::newRow("loopback directly") << system << "http://127.0.0.1:8080/" << "";
    }

    void proxyChosen()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, url);
        QFETCH(QString, proxy);
        for (const QString &setting : environment)
            qputenv(qPrintable(setting.section('=', 0, 0)), setting.section('=', 1).toUtf8());
        QCOMPARE(CSystemProxyFactory::Describe(QUrl(url)), proxy);
    }
};

QTEST_MAIN(TestScutilProxy)
#include "tst_scutilproxy.moc"
