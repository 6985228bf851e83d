#include "NginxServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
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

bool NginxServer::WriteConfig()
{
    const QString p = m_prefix.path();
    QDir().mkpath(p + "/tmp");
    // As root the workers would run as nobody and could not read private test folders.
    const QString user = geteuid() == 0 ? "user root root;\n" : "";
    const QString config = QString(
        "daemon off;\n%1worker_processes 1;\npid %2/nginx.pid;\nerror_log %2/error.log warn;\n"
        "events { worker_connections 128; }\n"
        "http {\n"
        "  access_log %2/access.log;\n"
        "  client_body_temp_path %2/tmp/body;\n  proxy_temp_path %2/tmp/proxy;\n"
        "  fastcgi_temp_path %2/tmp/fastcgi;\n  uwsgi_temp_path %2/tmp/uwsgi;\n"
        "  scgi_temp_path %2/tmp/scgi;\n"
        "  default_type application/octet-stream;\n  sendfile on;\n"
        "  server {\n    listen 127.0.0.1:%3;\n    root %4;\n%5\n  }\n}\n")
        .arg(user, p).arg(m_port).arg(m_root, m_extraConfig);
    QFile file(p + "/nginx.conf");
    return file.open(QIODevice::WriteOnly) && file.write(config.toUtf8()) > 0;
}

bool NginxServer::Start()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeLoopbackPort();
        if (!WriteConfig()) {
            m_error = "cannot write the nginx configuration";
            return false;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("nginx", {"-c", m_prefix.path() + "/nginx.conf", "-p", m_prefix.path() + "/"});
        if (!m_process.waitForStarted(5000)) {
            m_error = "nginx did not start: " + m_process.errorString();
            return false;
        }
        if (WaitUntilListening())
            return true;
        m_error = QString::fromLocal8Bit(m_process.readAll());
        Stop();  // the port was taken in between: try another one
    }
    return false;
}

bool NginxServer::WaitUntilListening()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000 && m_process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void NginxServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString NginxServer::BaseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(m_port);
}

QStringList NginxServer::AccessLog() const
{
    QFile file(m_prefix.path() + "/access.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
