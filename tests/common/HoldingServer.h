#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// Serves the files below a folder on 127.0.0.1 (GET and HEAD, one request per connection), in
// the test's own event loop. The first GET of the held path gets its headers and the first half
// of its body, then nothing until Release(): a download that is certainly under way, for a test
// to act on. holding() says that moment has come.
class HoldingServer : public QObject
{
    Q_OBJECT

public:
    HoldingServer(const QString &root, const QString &heldPath);
    bool Listen();
    QString BaseUrl() const;  // "http://127.0.0.1:PORT/"
    void Release();           // sends the rest of the held body

signals:
    void holding();

private slots:
    void OnNewConnection();

private:
    void Answer(QTcpSocket *socket, const QByteArray &head);

    QString m_root;
    QString m_heldPath;
    bool m_heldOnce = false;
    QPointer<QTcpSocket> m_heldSocket;
    QByteArray m_heldRest;
    QTcpServer m_server;
};
