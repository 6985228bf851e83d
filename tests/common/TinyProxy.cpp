#include "TinyProxy.h"

#include "NginxServer.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

TinyProxy::~TinyProxy()
{
    Stop();
}

bool TinyProxy::Start(const QString &extraConfig)
{
    // The port may be taken between the probe and tinyproxy's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackPort();
        QFile config(m_dir.filePath("tinyproxy.conf"));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = "cannot write " + config.fileName();
            return false;
        }
        config.write(QString("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Connect\n"
                             "LogFile \"%2\"\n%3\n")
                         .arg(m_port)
                         .arg(m_dir.filePath("tinyproxy.log"), extraConfig)
                         .toUtf8());
        config.close();
        QFile::remove(m_dir.filePath("tinyproxy.log"));
        // -d: in the foreground, as this process's child.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("tinyproxy", {"-d", "-c", config.fileName()});
        if (!m_process.waitForStarted(10000)) {
            m_error = "tinyproxy does not start (Debian package tinyproxy-bin): " + m_process.errorString();
            return false;
        }
        // Up once it takes connections, or gone when it could not listen.
        for (int check = 0; check < 100 && m_process.state() == QProcess::Running; ++check) {
            if (Accepts())
                return true;
            m_process.waitForFinished(50);
        }
        m_error = QString::fromLocal8Bit(m_process.readAll());
        Stop();
    }
    return false;
}

bool TinyProxy::Accepts() const
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    return socket.waitForConnected(1000);
}

void TinyProxy::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString TinyProxy::Url() const
{
    return QString("http://127.0.0.1:%1").arg(m_port);
}

QStringList TinyProxy::Requests() const
{
    QFile log(m_dir.filePath("tinyproxy.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList requests;
    const QRegularExpression request("Request \\(file descriptor \\d+\\): (.*)$");
    for (const QString &line : QString::fromUtf8(log.readAll()).split('\n')) {
        const QRegularExpressionMatch match = request.match(line);
        if (match.hasMatch())
            requests << match.captured(1).trimmed();
    }
    return requests;
}
