#pragma once

#include <QString>
#include <QTemporaryDir>

// A real nginx on 127.0.0.1 and a free port, serving one directory, with its own
// configuration, logs and temp paths in a private folder; started and stopped with the same
// shell functions the scripts use (scripts/lib/nginx.sh). Stopped by the destructor.
class NginxServer
{
public:
    // extraConfig goes into the server block (for example redirect locations).
    explicit NginxServer(const QString &root, const QString &extraConfig = QString());
    ~NginxServer();

    bool Start();
    void Stop();
    QString BaseUrl() const;  // "http://127.0.0.1:PORT/"
    QStringList AccessLog() const;
    QString ErrorText() const { return m_error; }

private:
    bool RunNginxFunction(const QStringList &arguments);

    QString m_root;
    QString m_extraConfig;
    QTemporaryDir m_prefix;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
quint16 FreeLoopbackPort();
