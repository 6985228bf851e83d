#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// Serves the files below a folder on 127.0.0.1 (GET and HEAD, one request per connection), in
// the test's own event loop. Every GET of the held path before Release() gets its headers and the
// first half of its body, then a trickle that keeps the transfer from counting as stalled but
// never ends it, until Release(): a download that is certainly under way for as long as a test
// needs to act on it. holding() says that moment has come, at the first such GET.
class HoldingServer : public QObject
{
    Q_OBJECT

public:
    HoldingServer(const QString &root, const QString &heldPath);
    bool Listen();
    QString BaseUrl() const;  // "http://127.0.0.1:PORT/"
    void Release();           // sends the rest of the held bodies; later GETs are served whole

signals:
    void holding();

private slots:
    void OnNewConnection();
    void Trickle();

private:
    struct HeldTransfer
    {
        QPointer<QTcpSocket> socket;
        int sent = 0;
    };

    void Answer(QTcpSocket *socket, const QByteArray &head);

    QString m_root;
    QString m_heldPath;
    bool m_released = false;
    QByteArray m_heldBody;
    QList<HeldTransfer> m_held;
    QTimer m_trickle;
    QTcpServer m_server;
};
