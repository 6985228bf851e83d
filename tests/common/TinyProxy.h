#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real HTTP proxy (Debian's tinyproxy) on 127.0.0.1 and a free port, with its configuration and
// log in a private folder; stopped by the destructor. Its log tells which requests went through
// it.
class TinyProxy
{
public:
    ~TinyProxy();

    // extraConfig: more configuration lines ("BasicAuth ann s3cret", "Allow 10.9.9.9").
    bool Start(const QString &extraConfig = QString());
    void Stop();
    quint16 Port() const { return m_port; }
    QString Url() const;  // "http://127.0.0.1:PORT"
    // The request lines it received ("GET http://127.0.0.1:80/x HTTP/1.1", "CONNECT 127.0.0.1:443 HTTP/1.1").
    QStringList Requests() const;
    QString ErrorText() const { return m_error; }

private:
    bool Accepts() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
