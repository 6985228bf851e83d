#include "download/CScutilProxy.h"

#include <QProcess>
#include <QRegularExpression>

namespace {
const int ScutilTimeLimitMs = 5000;

// "169.254/16" is 169.254.0.0/16.
QString WholeNetwork(const QString &entry)
{
    static const QRegularExpression partial("^(\\d+(?:\\.\\d+){0,2})/(\\d+)$");
    const QRegularExpressionMatch match = partial.match(entry);
    if (!match.hasMatch())
        return entry;
    QString address = match.captured(1);
    while (address.count('.') < 3)
        address += ".0";
    return address + "/" + match.captured(2);
}
}  // namespace

CScutilProxy CScutilProxy::Read()
{
    QProcess scutil;
    scutil.setStandardInputFile(QProcess::nullDevice());
    scutil.start("scutil", {"--proxy"});
    if (!scutil.waitForStarted(-1))
        return CScutilProxy();
    if (!scutil.waitForFinished(ScutilTimeLimitMs)) {
        scutil.kill();
        scutil.waitForFinished(-1);
        return CScutilProxy();
    }
    if (scutil.exitStatus() != QProcess::NormalExit || scutil.exitCode() != 0)
        return CScutilProxy();
    return Parse(QString::fromUtf8(scutil.readAllStandardOutput()));
}

// Depth 1 is the top dictionary; "ExceptionsList : <array> {" opens depth 2 with its entries.
CScutilProxy CScutilProxy::Parse(const QString &text)
{
    static const QRegularExpression pair("^\\s*(\\S+) : (.*)$");
    CScutilProxy settings;
    int depth = 0;
    bool inExceptions = false;
    for (const QString &line : text.split('\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed == "}") {
            depth = qMax(0, depth - 1);
            inExceptions = inExceptions && depth >= 2;
            continue;
        }
        const QRegularExpressionMatch match = pair.match(line);
        const bool opens = trimmed.endsWith("{");
        if (match.hasMatch() && depth == 1) {
            inExceptions = opens && match.captured(1) == "ExceptionsList";
            if (!opens)
                settings.m_values.insert(match.captured(1), match.captured(2).trimmed());
        } else if (match.hasMatch() && depth == 2 && inExceptions && !opens) {
            settings.m_exceptions << match.captured(2).trimmed();
        }
        if (opens)
            ++depth;
    }
    return settings;
}

QString CScutilProxy::ProxyFor(const QString &scheme) const
{
    const QString prefix = scheme == "http" ? "HTTP" : scheme == "https" ? "HTTPS" : QString();
    if (prefix.isEmpty() || m_values.value(prefix + "Enable") != "1")
        return QString();
    const QString host = m_values.value(prefix + "Proxy");
    const QString port = m_values.value(prefix + "Port");
    if (host.isEmpty())
        return QString();
    const QString shownHost = host.contains(':') ? "[" + host + "]" : host;
    return port.isEmpty() ? shownHost : shownHost + ":" + port;
}

QString CScutilProxy::NoProxyList() const
{
    QStringList entries;
    for (const QString &entry : m_exceptions)
        entries << WholeNetwork(entry);
    return entries.join(',');
}

bool CScutilProxy::ExcludesSimpleHostnames() const
{
    return m_values.value("ExcludeSimpleHostnames") == "1";
}
