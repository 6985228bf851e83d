#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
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
//   /endless    chunked data without end, as fast as the client takes it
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
//   /cut-ignoresifrange  later the file is ChangedBody() with ETag "v2", and a Range request gets
//               its rest (206) whatever If-Range says
//   /cut-total  later the file is LongerBody() under the same ETag, and a Range request gets its
//               rest (206)
//   /cut-416    later the file is ShrunkBody() (CutHalf bytes) under the same ETag, and a Range
//               request gets 416 with its length
//   /cut-multipart  a Range request gets its rest as a multipart/byteranges answer
//   /cut-hugerange  a Range request gets its rest with a Content-Range ending at 2^63 - 1
//   /cut-weak   ETag W/"v1" and nothing else; a Range request gets 206
//   /cut-weakold  ETag W/"v1" and Last-Modified OldDate; If-Range on that date gets 206
//   /cut-lastmod  no ETag, Last-Modified OldDate; If-Range on that date gets 206
//   /cut-lastmod-recent  no ETag, Last-Modified 10 s before the answer's Date; a Range request
//               gets 206
//   /hold/NAME  m_heldFiles[NAME] with its length, also to HEAD; a GET gets the body only once
//               Release() was called
//   /half/NAME  the same, but the first half of the body goes at once, the rest once Release()
//               was called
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
    static QByteArray LongerBody();
    static QByteArray ShrunkBody();
    static const int CutHalf = 150000;
    static const char OldDate[];
    QHash<QByteArray, QByteArray> m_heldFiles;
    void Release();  // answers the held requests and every later one at once
    int m_requests = 0;  // size requests (HEAD, answered 405) do not count
    QList<QByteArray> m_requestHeads;  // request line and headers of every request, in order
    QSet<QByteArray> m_flakyServed;
    QSet<QByteArray> m_cutServed;
    QList<QPointer<QTcpSocket>> m_held;  // a client may give up meanwhile
    bool m_released = false;
    int m_openConnections = 0;
    int m_peakConnections = 0;  // the most connections open at once

private slots:
    void OnNewConnection();

private:
    void Answer(QTcpSocket *socket, const QByteArray &head);
    void AnswerHold(QTcpSocket *socket, const QByteArray &fullPath, bool headOnly);
    void AnswerCut(QTcpSocket *socket, const QByteArray &head, const QByteArray &fullPath);
    void AnswerCutResume(QTcpSocket *socket, const QByteArray &mode, const QByteArray &body,
                         const QByteArray &validatorHeaders, qint64 start);
    QTcpServer m_server;
};
