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
//   /cut        CutBody() with ETag "v1": the first time a path is asked for, its first half
//               (CutHalf bytes) and then a reset; later, a request with Range and a matching
//               If-Range gets the rest (206), any other the whole body (200)
//   /cut-norange  the same, but later requests get the whole body whatever they ask
//   /cut-changed  the same, but later the file is ChangedBody() with ETag "v2"
//   /cut-wrongstart  the same, but a Range request gets 206 starting 100 bytes early
//   anything else: 404
class FaultServer : public QObject
{
    Q_OBJECT

public:
    FaultServer();
    QString BaseUrl() const;
    static QByteArray Body(int size);  // the bytes every body is cut from
    static QByteArray CutBody();
    static QByteArray ChangedBody();
    static const int CutHalf = 150000;
    int m_requests = 0;  // size requests (HEAD, answered 405) do not count
    QList<QByteArray> m_requestHeads;  // request line and headers of every request, in order
    QSet<QByteArray> m_flakyServed;
    QSet<QByteArray> m_cutServed;

private slots:
    void OnNewConnection();

private:
    void Answer(QTcpSocket *socket, const QByteArray &head);
    void AnswerCut(QTcpSocket *socket, const QByteArray &head, const QByteArray &fullPath);
    QTcpServer m_server;
};
