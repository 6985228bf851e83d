#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The proxies set in macOS's System Settings, which a program started from the Finder does not
// find in its environment, as `scutil --proxy` prints them:
//   <dictionary> {
//     ExceptionsList : <array> {
//       0 : *.local
//       1 : 169.254/16
//     }
//     HTTPEnable : 1
//     HTTPPort : 3128
//     HTTPProxy : proxy.example.com
//     ...
//   }
// Only the top level counts (a __SCOPED__ dictionary holds the same per network interface).
class CScutilProxy
{
public:
    // Runs `scutil --proxy` (for at most a few seconds); empty settings where it cannot.
    static CScutilProxy Read();
    static CScutilProxy Parse(const QString &text);

    // "HOST:PORT" of the enabled proxy for "http" or "https" ("Web" and "Secure Web" proxy);
    // empty when that one is off.
    QString ProxyFor(const QString &scheme) const;
    // The exceptions as a no_proxy list (partial networks such as "169.254/16" written whole).
    QString NoProxyList() const;
    // "Exclude simple hostnames": hosts without a dot are reached directly.
    bool ExcludesSimpleHostnames() const;

private:
    QMap<QString, QString> m_values;
    QStringList m_exceptions;
};
