#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QTcpServer>

class QTcpSocket;

// A scripted HTTP server on 127.0.0.1 for what nginx does not do on request. It runs in the
// test's own event loop. The first path segment chooses the behaviour; the rest of the path
// only names the file (so "/stall/Common.zip" stalls like "/stall"):
//   /500        status 500 with an error page
//   /reset      announces 1 MiB, sends 64 KiB, then resets the connection
//   /stall      announces 1 MiB, sends 64 KiB, then sends nothing more
//   /short      announces 100000 bytes, sends 50000 and closes
//   /chunked    200000 bytes in chunked encoding, no length
//   /chunkcut   chunked, 60000 bytes in two chunks sent 100 ms apart, then closed before the
//               last (empty) chunk
//   /gzip       Body(1000) as a real gzip body with Content-Encoding: gzip and its length
//   /gzipbomb   256 MiB of zeros, gzip-compressed on the fly (about 250 KiB on the wire), no length
//   /drip       announces 60 bytes and sends one byte every 50 ms
//   /trickle    5 pieces of 1000 bytes, 80 ms apart, with a length
//   /loop       a redirect to itself, for ever
//   /silent     accepts the connection and never answers
//   /flaky      status 500 the first time a path is asked for, its content every later time
//               (a ZIP archive holding that text for a path ending in ".zip")
//   anything else: 404
class FaultServer : public QObject
{
    Q_OBJECT

public:
    FaultServer();
    QString BaseUrl() const;
    static QByteArray Body(int size);  // the bytes every body is cut from
    int m_requests = 0;  // size requests (HEAD, answered 405) do not count
    QList<QByteArray> m_requestHeads;  // request line and headers of every request, in order
    QSet<QByteArray> m_flakyServed;

private slots:
    void OnNewConnection();

private:
    void Answer(QTcpSocket *socket, const QByteArray &path);
    QTcpServer m_server;
};
