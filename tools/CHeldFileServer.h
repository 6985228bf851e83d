#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// Serves the files of a folder over HTTP on 127.0.0.1, for the screenshots tool. One file may
// be held: the first half of its body goes out slowly, in pieces (a client reports progress
// at most every 100 ms), and the rest waits until Release() is called, so a picture can show
// a download in progress for as long as it takes.
class CHeldFileServer : public QObject
{
    Q_OBJECT

public:
    CHeldFileServer(const QString &root, const QString &heldName);
    bool Listen();
    QString BaseUrl() const;  // "http://127.0.0.1:PORT/"
    void Release();

    bool m_holding;  // the held file's answer has begun; the rest waits for Release()
    bool m_heldAsked;
    qint64 m_heldHalf = 0;  // bytes of the held body that go out before the hold

private slots:
    void OnNewConnection();

private:
    void Answer(QTcpSocket *socket, const QByteArray &head);
    void SendHeldPiece();

    QString m_root;
    QString m_heldName;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_heldSocket;
    QByteArray m_heldFirstHalf;
    QByteArray m_heldRest;
    int m_heldPiece = 1;
    QTimer m_pieceTimer;
};
