#pragma once

#include <QNetworkProxyFactory>
#include <QString>

// The proxy the system is configured with, for every request the program makes (start-up,
// size requests, downloads). On Windows that is the system's own setting; elsewhere the
// environment as curl and wget read it: http_proxy for http:// addresses (the upper-case form is
// not read, as by curl), https_proxy or HTTPS_PROXY for https://, and no_proxy or NO_PROXY for the
// hosts reached directly. A proxy is written http://[USER:PASSWORD@]HOST[:PORT] (the port is
// 1080 when none is given, as with curl), or socks5:// and socks5h:// for a SOCKS proxy. On macOS
// a scheme without its variable takes the proxy of the network settings (`scutil --proxy`,
// CScutilProxy) with its exceptions, where a program started from the Finder finds its proxy.
class CSystemProxyFactory : public QNetworkProxyFactory
{
public:
    // Makes this the application's proxy factory.
    static void Install();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // Whether a host is reached directly under a no_proxy list: "*" takes every host; an entry
    // names a host and its subdomains (a leading dot or "*." changes nothing), an IP address, or
    // a network in CIDR form ("10.0.0.0/8"). A port after an entry is ignored.
    static bool Bypassed(const QString &host, const QString &noProxy);
    // The proxy a proxy setting describes; NoProxy for an empty or unusable one (unusable also
    // gets a line on standard error, once per setting).
    static QNetworkProxy FromSetting(const QString &setting, const QString &variable);
    // The proxy a request to url goes through: none for a loopback address, which is always
    // reached directly, as by every other program here.
    static QNetworkProxy ProxyFor(const QUrl &url);
    // "proxy 127.0.0.1:3128 (http_proxy)" for the proxy a request to url goes through; empty
    // when it goes directly. Never holds the proxy's password.
    static QString Describe(const QUrl &url);
};
