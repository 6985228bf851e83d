/*
 * Runs a real nginx for tests by way of shell functions, with its files in a folder of its own.
 * Start() finds a port and sets m_running, on which Stop() depends; ServeTls() must come before
 * Start() to have any effect on that run. VX_SOURCE_DIR must name the source tree.
 */
#include "NginxServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe closes on return, so the port is free again but not reserved.
    return probe.serverPort();
}

NginxServer::NginxServer(const QString &root, const QString &extraConfig)
    : m_root(QDir(root).absolutePath()), m_extraConfig(extraConfig)
{
}

NginxServer::~NginxServer()
{
    Stop();
}

// Calls a function of scripts/lib/nginx.sh with the given arguments.
bool NginxServer::RunNginxFunction(const QStringList &arguments)
{
    const QString library = qEnvironmentVariable("VX_SOURCE_DIR") + "/scripts/lib/nginx.sh";
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    // The library becomes $0 and the arguments "$@", so spaces and empty arguments reach the
    // function unchanged.
    shell.start("bash", QStringList{"-c", ". \"$0\" && \"$@\"", library} + arguments);
    // Running longer than 30 s counts as failure.
    const bool ok = shell.waitForFinished(30000) && shell.exitCode() == 0;
    if (!ok)
        m_error = QString::fromLocal8Bit(shell.readAll());
    return ok;
}

void NginxServer::ServeTls(const QString &certificate, const QString &key)
{
    m_certificate = QDir(certificate).absolutePath();
    m_key = QDir(key).absolutePath();
}

bool NginxServer::Start()
{
    // The port may be taken between the probe and nginx's bind: try a few.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = FreeLoopbackPort();
        // An empty extra configuration is passed too, to keep certificate and key in their places.
        QStringList arguments{"vx_nginx_start", m_root, QString::number(m_port), m_prefix.path(), m_extraConfig};
        if (!m_certificate.isEmpty())
            arguments << m_certificate << m_key;
        m_running = RunNginxFunction(arguments);
    }
    return m_running;
}

void NginxServer::Stop()
{
    if (m_running)
        RunNginxFunction({"vx_nginx_stop", m_prefix.path()});
    m_running = false;
}

QString NginxServer::BaseUrl() const
{
    return QString("%1://127.0.0.1:%2/").arg(m_certificate.isEmpty() ? "http" : "https").arg(m_port);
}

QStringList NginxServer::AccessLog() const
{
    QFile file(m_prefix.path() + "/access.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
