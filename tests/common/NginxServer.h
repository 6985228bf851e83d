#pragma once

#include <QString>
#include <QTemporaryDir>

// A real nginx on 127.0.0.1 and a free port, serving one directory, with its own
// configuration, logs and temp paths in a private folder; started and stopped with the same
// shell functions the scripts use (scripts/lib/nginx.sh). Stopped by the destructor. Serves
// HTTPS instead of HTTP when given a certificate and its key before Start().
class NginxServer
{
public:
    // extraConfig goes into the server block (for example redirect locations).
    explicit NginxServer(const QString &root, const QString &extraConfig = QString());
    ~NginxServer();

    void ServeTls(const QString &certificate, const QString &key);
    bool Start();
    void Stop();
    QString BaseUrl() const;  // "http://127.0.0.1:PORT/", or "https://..." with TLS
    QStringList AccessLog() const;
    QString ErrorText() const { return m_error; }

private:
    bool RunNginxFunction(const QStringList &arguments);

    QString m_root;
    QString m_extraConfig;
    QString m_certificate;
    QString m_key;
    QTemporaryDir m_prefix;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
quint16 FreeLoopbackPort();
