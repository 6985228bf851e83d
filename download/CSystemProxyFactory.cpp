#include "download/CSystemProxyFactory.h"

#include "download/CScutilProxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cstdio>

namespace {
// curl's port for a proxy setting without one.
const quint16 DefaultProxyPort = 1080;

void WarnOnce(const QString &text)
{
    static QSet<QString> warned;
    if (warned.contains(text))
        return;
    warned.insert(text);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// Where the proxy for a scheme comes from ("http_proxy", "system settings"), the proxy, and the
// hosts reached directly; an empty value when none is set.
struct ProxySetting
{
    QString source;
    QString value;
    QString noProxy;
    bool simpleHostsDirect = false;
};

#ifndef Q_OS_WIN
QString NoProxySetting()
{
    const QString lower = qEnvironmentVariable("no_proxy").trimmed();
    return lower.isEmpty() ? qEnvironmentVariable("NO_PROXY").trimmed() : lower;
}

// macOS keeps its proxies in the network settings; a Linux build reads them too when it runs the
// macOS installation (VXSETUP_PLATFORM=macos, as the tests do with a stand-in scutil).
bool ReadsMacSettings()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return qEnvironmentVariable("VXSETUP_PLATFORM") == "macos";
#endif
}
#endif

ProxySetting ProxySettingFor(const QString &scheme)
{
#ifdef Q_OS_WIN
    Q_UNUSED(scheme)
    return {};
#else
    QStringList names;
    if (scheme == "http")
        names = QStringList{"http_proxy"};  // HTTP_PROXY is left alone: CGI servers set it from a request header
    else if (scheme == "https")
        names = QStringList{"https_proxy", "HTTPS_PROXY"};
    for (const QString &name : names) {
        const QString value = qEnvironmentVariable(qPrintable(name)).trimmed();
        if (!value.isEmpty())
            return {name, value, NoProxySetting()};
    }
    if (scheme == "http" && !qEnvironmentVariableIsEmpty("HTTP_PROXY"))
        WarnOnce("HTTP_PROXY is not read (a web server may set it from a request); set http_proxy for a proxy");
    if (!ReadsMacSettings() || names.isEmpty())
        return {};
    const CScutilProxy system = CScutilProxy::Read();
    const QString value = system.ProxyFor(scheme);
    if (value.isEmpty())
        return {};
    const QString noProxy = QStringList({system.NoProxyList(), NoProxySetting()}).join(',');
    return {"system settings", value, noProxy, system.ExcludesSimpleHostnames()};
#endif
}

// "[::1]:8080" and "host:8080" lose their port; a bare IPv6 address keeps its colons.
QString WithoutPort(QString entry)
{
    if (entry.startsWith('[')) {
        const int close = entry.indexOf(']');
        return close > 0 ? entry.mid(1, close - 1) : entry;
    }
    if (entry.count(':') == 1)
        entry = entry.section(':', 0, 0);
    return entry;
}

bool EntryMatches(QString entry, const QString &host, const QHostAddress &hostAddress)
{
    if (entry.contains('/')) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
        return !hostAddress.isNull() && subnet.second >= 0 && hostAddress.isInSubnet(subnet);
    }
    entry = WithoutPort(entry);
    if (entry.startsWith("*."))
        entry.remove(0, 1);
    if (entry.startsWith('.'))
        entry.remove(0, 1);
    if (entry.isEmpty())
        return false;
    const QHostAddress entryAddress(entry);
    if (!entryAddress.isNull() || !hostAddress.isNull())
        return !entryAddress.isNull() && entryAddress.isEqual(hostAddress, QHostAddress::TolerantConversion);
    return host.compare(entry, Qt::CaseInsensitive) == 0 || host.endsWith("." + entry, Qt::CaseInsensitive);
}

}  // namespace

void CSystemProxyFactory::Install()
{
#ifdef Q_OS_WIN
    QNetworkProxyFactory::setUseSystemConfiguration(true);
#else
    QNetworkProxyFactory::setApplicationProxyFactory(new CSystemProxyFactory);  // Qt takes ownership
#endif
}

QList<QNetworkProxy> CSystemProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    const QString scheme = query.url().scheme().toLower();
    const ProxySetting setting = ProxySettingFor(scheme);
    const QString host = query.peerHostName();
    const bool simpleHost = !host.contains('.') && !host.contains(':');
    if (setting.value.isEmpty() || Bypassed(host, setting.noProxy) || (setting.simpleHostsDirect && simpleHost))
        return {QNetworkProxy::NoProxy};
    return {FromSetting(setting.value, setting.source)};
}

bool CSystemProxyFactory::Bypassed(const QString &host, const QString &noProxy)
{
    QString bareHost = host;
    if (bareHost.startsWith('[') && bareHost.endsWith(']'))
        bareHost = bareHost.mid(1, bareHost.size() - 2);
    if (bareHost.endsWith('.'))
        bareHost.chop(1);
    const QHostAddress hostAddress(bareHost);
    for (const QString &entry : noProxy.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts)) {
        if (entry == "*")
            return true;
        if (EntryMatches(entry, bareHost, hostAddress))
            return true;
    }
    return false;
}

QNetworkProxy CSystemProxyFactory::FromSetting(const QString &setting, const QString &variable)
{
    const QUrl url = QUrl::fromUserInput(setting.contains("://") ? setting : "http://" + setting);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == "socks5" || scheme == "socks5h")
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != "http") {
        WarnOnce(QString("%1 names a %2:// proxy, which this program cannot use; it connects directly")
                     .arg(variable, scheme));
        return QNetworkProxy::NoProxy;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        WarnOnce(QString("%1 is not a proxy address (http://HOST:PORT); it connects directly").arg(variable));
        return QNetworkProxy::NoProxy;
    }
    return QNetworkProxy(type, url.host(), quint16(url.port(DefaultProxyPort)), url.userName(QUrl::FullyDecoded),
                         url.password(QUrl::FullyDecoded));
}

QNetworkProxy CSystemProxyFactory::ProxyFor(const QUrl &url)
{
    const QHostAddress address(url.host());
    if (url.host().compare("localhost", Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback()))
        return QNetworkProxy::NoProxy;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.value(0, QNetworkProxy::NoProxy);
    const bool usable = proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy;
    return usable ? proxy : QNetworkProxy::NoProxy;
}

QString CSystemProxyFactory::Describe(const QUrl &url)
{
    const QNetworkProxy proxy = ProxyFor(url);
    if (proxy.type() == QNetworkProxy::NoProxy)
        return QString();
    const QString host = proxy.hostName().contains(':') ? "[" + proxy.hostName() + "]" : proxy.hostName();
    const QString source = ProxySettingFor(url.scheme().toLower()).source;
    return QString("proxy %1:%2 (%3)").arg(host).arg(proxy.port()).arg(source.isEmpty() ? "system settings" : source);
}
