/*
 * Plays scripted answers, sound and broken, to an HTTP client on loopback. Each accepted socket
 * gathers bytes until the blank line that ends the request head, and is answered once from there.
 * The first path segment then picks the behaviour; the cut and hold families go on to methods of
 * their own, which rely on what earlier requests left in m_cutServed and m_held. Answers sent in
 * steps run from timers or from bytesWritten, with the socket as context, so they stop when the
 * socket is deleted.
 */
#include "FaultServer.h"

#include "ZipFixture.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <zlib.h>

namespace {
// Each header passed in must bring its own line end, because the last one added here is the blank
// line that closes the head. Connection: close fits the one answer per connection that this server
// gives.
QByteArray Head(const QByteArray &status, const QByteArray &headers)
{
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
}

QByteArray LengthHeader(qint64 length)
{
    return "Content-Length: " + QByteArray::number(length) + "\r\n";
}

using DeflateStream = std::shared_ptr<z_stream>;

DeflateStream NewGzipStream()
{
    // The deleter runs deflateEnd() before the delete, since zlib's inner buffers hang on the
    // struct.
    DeflateStream stream(new z_stream {}, [](z_stream *ended) {
        deflateEnd(ended);
        delete ended;
    });
    deflateInit2(stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // +16: gzip
    return stream;
}

// Without last the result may be empty, as zlib keeps input back. With last the stream is finished
// and takes no more input.
QByteArray Deflate(z_stream &stream, const QByteArray &input, bool last)
{
    QByteArray out;
    char buffer[64 * 1024];
    // zlib's input pointer is not const, but deflate() only reads from it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    // A completely filled buffer may mean that more output is waiting, so the loop runs until
    // deflate() leaves room.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
    return out;
}

QByteArray Gzip(const QByteArray &content)
{
    // The temporary stream lives until the end of this statement, long enough for the call.
    return Deflate(*NewGzipStream(), content, true);
}

// Compresses and sends `mebibytes` MiB of zeros, a MiB whenever the socket has sent all it had,
// then closes; compressing it all at once would hold up the test's event loop for a second.
void SendGzippedZeros(QTcpSocket *socket, int mebibytes)
{
    const QByteArray zeros(1024 * 1024, '\0');
    auto sendNext = [socket, zeros, stream = NewGzipStream(), left = mebibytes]() mutable {
        // bytesWritten also comes for partial writes; compressing waits until the buffer is empty,
        // so at most one piece is in memory.
        if (left == 0 || socket->bytesToWrite() > 0)
            return;
        QByteArray compressed;  // zlib holds back its output until it has a whole block
        // An empty write would bring no further bytesWritten, and the sending would stop for good,
        // so this goes on until there is something to send.
        while (compressed.isEmpty() && left > 0) {
            --left;
            compressed = Deflate(*stream, zeros, left == 0);
        }
        socket->write(compressed);
        if (left == 0)
            socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, sendNext);
    // While the answer's head is still in the socket's buffer this call returns at once, and the
    // bytesWritten for the head sets off the copy of the lambda that connect() keeps. Both copies
    // share one stream, but each has its own count of what is left.
    sendNext();
}

// The value of a request header, or an empty one.
QByteArray RequestHeader(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        // Only the first colon splits the line, so a date such as 08:49:37 in If-Range stays
        // whole. The trimming also takes off the CR that split('\n') leaves.
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QByteArray HttpDateText(const QDateTime &time)
{
    // HTTP dates need English day and month names whatever the machine's locale, hence the C
    // locale.
    return QLocale::c().toString(time.toUTC(), "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1();
}

// Leaves out the empty last chunk, so that callers can end the body, add trailers or break it off.
// 200000 bytes by 30000 give six chunks headed 7530 and one headed 4e20, the sizes being
// hexadecimal. chunkSize must be above zero, or the loop would not advance.
QByteArray Chunked(const QByteArray &body, int chunkSize)
{
    QByteArray out;
    for (int at = 0; at < body.size(); at += chunkSize) {
        const QByteArray piece = body.mid(at, chunkSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out;
}
}  // namespace

FaultServer::FaultServer()
{
    // Port 0 lets the system pick a free port, which BaseUrl() then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FaultServer::OnNewConnection);
}

QString FaultServer::BaseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

// Each byte depends only on its position, so a shorter body is the start of any longer one. The i
// / 251 term shifts the 26-letter pattern, so data joined at a wrong offset shows: byte 251 is
// 'q', where the plain pattern would give 'p'.
QByteArray FaultServer::Body(int size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    return body;
}

void FaultServer::OnNewConnection()
{
    // One newConnection signal may stand for several waiting connections.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_peakConnections = qMax(m_peakConnections, ++m_openConnections);
        // A connection counts as open until its socket object is deleted, slightly after the
        // disconnect.
        connect(socket, &QObject::destroyed, this, [this]() { --m_openConnections; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            if (socket->property("answered").toBool())
                return;
            // The head may arrive in pieces; what has come so far waits in the socket's "head"
            // property.
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                socket->setProperty("head", head);
                return;
            }
            // Set before answering, so that bytes arriving later cannot bring a second answer.
            socket->setProperty("answered", true);
            head.truncate(end);
            m_requestHeads << head;
            // Must come before the general HEAD case, which would answer 405.
            if (head.startsWith("HEAD /hold/")) {
                AnswerHold(socket, head.left(head.indexOf("\r\n")).split(' ').value(1), true);
                return;
            }
            if (head.startsWith("HEAD ")) {
                // Size requests are not this server's business; they count as no request.
                socket->write(Head("405 Method Not Allowed", LengthHeader(0)));
                socket->disconnectFromHost();
                return;
            }
            ++m_requests;
            Answer(socket, head);
        });
    }
}

QByteArray FaultServer::CutBody()
{
    return Body(2 * CutHalf);
}

// As long as CutBody(), but different at every place: seven positions on add 49 or 50 to the sum,
// and neither is a multiple of 26. A wrongly joined download therefore has the right length and
// the wrong content.
QByteArray FaultServer::ChangedBody()
{
    return Body(2 * CutHalf + 7).mid(7);
}

// Starts with all of CutBody(), so the first half a client holds still fits; only the total
// differs, 300100 instead of 300000.
QByteArray FaultServer::LongerBody()
{
    return Body(2 * CutHalf + 100);
}

// Exactly as long as the half already sent, so a resume at 150000 asks for the byte just past the
// end.
QByteArray FaultServer::ShrunkBody()
{
    return ChangedBody().left(CutHalf);
}

// Goes out as Last-Modified and is compared with If-Range as text, so a client must send it back
// unchanged.
const char FaultServer::OldDate[] = "Sun, 06 Nov 1994 08:49:37 GMT";

void FaultServer::Release()
{
    m_released = true;
    // Emptying the list first means a second Release() finds nothing to send.
    const QList<QPointer<QTcpSocket>> held = m_held;
    m_held.clear();
    for (QTcpSocket *socket : held) {
        // The client has gone and its socket is deleted.
        if (!socket)
            continue;
        // The body is looked up again by name, so the entry must not change while a request is
        // held: its length and perhaps its first half have already gone out.
        const QByteArray body = m_heldFiles.value(socket->property("held").toByteArray());
        socket->write(body.mid(socket->property("sent").toInt()));
        socket->disconnectFromHost();
    }
}

void FaultServer::AnswerHold(QTcpSocket *socket, const QByteArray &fullPath, bool headOnly)
{
    const bool half = fullPath.startsWith("/half/");
    // Everything after the prefix is the key, further slashes included, and it is not
    // percent-decoded.
    const QByteArray name = fullPath.mid(QByteArray(half ? "/half/" : "/hold/").size());
    if (!m_heldFiles.contains(name)) {
        socket->write(Head("404 Not Found", LengthHeader(0)));
        socket->disconnectFromHost();
        return;
    }
    socket->write(Head("200 OK", LengthHeader(m_heldFiles[name].size())));
    if (!headOnly && !m_released) {
        // An odd size rounds down: of 7 bytes, 3 go now and 4 with Release().
        const int sent = half ? m_heldFiles[name].size() / 2 : 0;
        socket->write(m_heldFiles[name].left(sent));
        socket->setProperty("held", name);
        socket->setProperty("sent", sent);
        m_held << socket;
        return;
    }
    if (!headOnly)
        socket->write(m_heldFiles[name]);
    socket->disconnectFromHost();
}

void FaultServer::Answer(QTcpSocket *socket, const QByteArray &head)
{
    const int mib = 1024 * 1024;
    const QByteArray fullPath = head.left(head.indexOf("\r\n")).split(' ').value(1);
    // "/stall/Common.zip" splits into an empty part, "stall" and "Common.zip", so part 1 is the
    // behaviour.
    const QByteArray path = "/" + fullPath.split('/').value(1);
    if (path == "/500") {
        const QByteArray page = "<html>internal error</html>";
        socket->write(Head("500 Internal Server Error", LengthHeader(page.size())) + page);
        // disconnectFromHost() closes only after the buffered data has been sent, so the page
        // still gets out.
        socket->disconnectFromHost();
    } else if (path == "/reset") {
        socket->write(Head("200 OK", LengthHeader(mib)) + Body(64 * 1024));
        socket->flush();
        // The pause gives the client time to read the first 64 KiB; abort() then closes at once
        // and drops what is still buffered.
        QTimer::singleShot(50, socket, [socket]() { socket->abort(); });
    } else if (path == "/stall") {
        // The connection is left open on purpose: closing it would turn the stall into a short
        // body.
        socket->write(Head("200 OK", LengthHeader(mib)) + Body(64 * 1024));
    } else if (path == "/short") {
        socket->write(Head("200 OK", LengthHeader(100000)) + Body(50000));
        socket->disconnectFromHost();
    } else if (path == "/chunked") {
        socket->write(Head("200 OK", "Transfer-Encoding: chunked\r\n") + Chunked(Body(200000), 30000)
                      + "0\r\n\r\n");
        socket->disconnectFromHost();
    } else if (path == "/trailers") {
        // Trailers after the last chunk are no headers of the answer: this length is no claim.
        socket->write(Head("200 OK", "Transfer-Encoding: chunked\r\nTrailer: Content-Length\r\n")
                      + Chunked(Body(200000), 30000) + "0\r\nContent-Length: 999999\r\n\r\n");
        socket->disconnectFromHost();
    } else if (path == "/switch") {
        // Written out by hand, because Head() would add Connection: close beside the Upgrade.
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: Upgrade\r\n\r\n"
                      + Body(1000));
        socket->disconnectFromHost();
    } else if (path == "/endless" || path == "/endless500") {
        socket->write(Head(path == "/endless" ? "200 OK" : "500 Internal Server Error", "Transfer-Encoding: chunked\r\n"));
        auto more = [socket]() {
            // Stops adding at 256 KiB of unsent data, so a slow client does not make the buffer
            // grow without limit; each bytesWritten tries again.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                socket->write(Chunked(Body(64 * 1024), 64 * 1024));
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    } else if (path == "/chunkcut") {
        // The client has read the first chunk when the connection ends.
        const QByteArray body = Body(60000);
        socket->write(Head("200 OK", "Transfer-Encoding: chunked\r\n") + Chunked(body.left(30000), 30000));
        // The second chunk is built now and kept in the lambda, as body is gone when the timer
        // fires.
        QTimer::singleShot(100, socket, [socket, second = Chunked(body.mid(30000), 30000)]() {
            socket->write(second);
            socket->disconnectFromHost();
        });
    } else if (path == "/gzip") {
        // The announced length is that of the compressed bytes, not 1000.
        const QByteArray body = Gzip(Body(1000));
        socket->write(Head("200 OK", "Content-Encoding: gzip\r\n" + LengthHeader(body.size())) + body);
        socket->disconnectFromHost();
    } else if (path == "/gzipbomb") {
        // No length: a server compressing on the fly does not know it in advance.
        socket->write(Head("200 OK", "Content-Encoding: gzip\r\n"));
        SendGzippedZeros(socket, 256);
    } else if (path == "/drip") {
        const QByteArray body = Body(60);
        socket->write(Head("200 OK", LengthHeader(body.size())));
        // As a child of the socket, the timer goes with it if the client leaves early.
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket, drip, body, sent = 0]() mutable {
            socket->write(body.mid(sent++, 1));
            if (sent == body.size()) {
                drip->stop();
                socket->disconnectFromHost();
            }
        });
        drip->start(50);
    } else if (path == "/trickle") {
        socket->write(Head("200 OK", LengthHeader(5000)));
        for (int piece = 0; piece < 5; ++piece) {
            // The pieces leave after 80, 160, 240, 320 and 400 ms, and the last one closes the
            // connection.
            QTimer::singleShot(80 * (piece + 1), socket, [socket, piece]() {
                socket->write(Body(5000).mid(piece * 1000, 1000));
                if (piece == 4)
                    socket->disconnectFromHost();
            });
        }
    } else if (path == "/loop") {
        // Each hop is a new request and raises m_requests, so a test can see how many redirects
        // were followed.
        socket->write(Head("302 Found", "Location: /loop\r\n" + LengthHeader(0)));
        socket->disconnectFromHost();
    } else if (path == "/flaky" && !m_flakyServed.contains(fullPath)) {
        // Keyed by the full path, so each file below /flaky fails once on its own.
        m_flakyServed.insert(fullPath);
        socket->write(Head("500 Internal Server Error", LengthHeader(0)));
        socket->disconnectFromHost();
    } else if (path == "/flaky") {
        const QByteArray content = "content of " + fullPath;
        const QByteArray body = fullPath.endsWith(".zip") ? ZipFixtureBytes({{"content.txt", content}}) : content;
        socket->write(Head("200 OK", LengthHeader(body.size())) + body);
        socket->disconnectFromHost();
    } else if (path.startsWith("/cut")) {
        AnswerCut(socket, head, fullPath);
    } else if (path == "/hold" || path == "/half") {
        AnswerHold(socket, fullPath, false);
    } else if (path == "/silent") {
        // say nothing at all
    } else {
        socket->write(Head("404 Not Found", LengthHeader(0)));
        socket->disconnectFromHost();
    }
}

// An unknown mode beginning with "cut" behaves like plain /cut. The first request for a full path
// gets the broken half, and later ones are judged by Range and If-Range.
void FaultServer::AnswerCut(QTcpSocket *socket, const QByteArray &head, const QByteArray &fullPath)
{
    const QByteArray mode = fullPath.split('/').value(1);
    const bool first = !m_cutServed.contains(fullPath);
    m_cutServed.insert(fullPath);
    QByteArray body = CutBody();
    QByteArray etag = "\"v1\"";
    if (!first && (mode == "cut-changed" || mode == "cut-ignoresifrange")) {
        body = ChangedBody();
        etag = "\"v2\"";
    } else if (!first && mode == "cut-total") {
        body = LongerBody();
    } else if (!first && mode == "cut-416") {
        body = ShrunkBody();
    }
    if (mode == "cut-weak" || mode == "cut-weakold")
        etag = "W/\"v1\"";
    else if (mode.startsWith("cut-lastmod"))
        etag.clear();
    // One reading of the clock serves both Date and Last-Modified, so the recent mode's gap is
    // exactly 10 s.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray lastModified;
    if (mode == "cut-weakold" || mode == "cut-lastmod")
        lastModified = OldDate;
    else if (mode == "cut-lastmod-recent")
        lastModified = HttpDateText(now.addSecs(-10));
    QByteArray validatorHeaders = "Accept-Ranges: bytes\r\nDate: " + HttpDateText(now) + "\r\n";
    if (!etag.isEmpty())
        validatorHeaders += "ETag: " + etag + "\r\n";
    if (!lastModified.isEmpty())
        validatorHeaders += "Last-Modified: " + lastModified + "\r\n";
    if (first) {
        socket->write(Head("200 OK", validatorHeaders + LengthHeader(body.size())) + body.left(CutHalf));
        socket->flush();
        QTimer::singleShot(50, socket, [socket]() { socket->abort(); });
        return;
    }
    const QByteArray range = RequestHeader(head, "Range");
    const QByteArray ifRange = RequestHeader(head, "If-Range");
    // The careless servers answer a range whatever If-Range says; the others only on a match.
    const bool careless = mode == "cut-ignoresifrange" || mode == "cut-weak" || mode == "cut-lastmod-recent";
    // A weak ETag does not count as a match, even when sent back unchanged; the date must equal
    // Last-Modified character for character.
    const bool matches = (!etag.isEmpty() && !etag.startsWith("W/") && ifRange == etag)
                         || (!lastModified.isEmpty() && ifRange == lastModified);
    // Only the open form "bytes=N-" is honoured; a range with an end, such as "bytes=0-99", gets
    // the whole body.
    const bool rangeHonoured = mode != "cut-norange" && range.startsWith("bytes=") && range.endsWith("-")
                               && (careless || matches);
    // For "bytes=150000-", 13 characters long, mid(6, 6) takes out "150000".
    if (rangeHonoured)
        AnswerCutResume(socket, mode, body, validatorHeaders, range.mid(6, range.size() - 7).toLongLong());
    else
        socket->write(Head("200 OK", validatorHeaders + LengthHeader(body.size())) + body);
    socket->disconnectFromHost();
}

// Writes one answer and leaves the closing to AnswerCut().
void FaultServer::AnswerCutResume(QTcpSocket *socket, const QByteArray &mode, const QByteArray &body,
                                  const QByteArray &validatorHeaders, qint64 start)
{
    // A request from 150000 is answered from 149900, and Content-Range says so; only a client that
    // compares the two notices.
    if (mode == "cut-wrongstart")
        start -= 100;
    const QByteArray size = QByteArray::number(body.size());
    if (start >= body.size()) {
        socket->write(Head("416 Range Not Satisfiable",
                           validatorHeaders + "Content-Range: bytes */" + size + "\r\n" + LengthHeader(0)));
        return;
    }
    const QByteArray rest = body.mid(int(start));
    // The end of a Content-Range is inclusive: a resume of CutBody() at its half reads "bytes
    // 150000-299999/300000".
    const QByteArray last = mode == "cut-hugerange" ? "9223372036854775807" : QByteArray::number(body.size() - 1);
    const QByteArray contentRange = "bytes " + QByteArray::number(start) + "-" + last + "/" + size;
    if (mode == "cut-multipart") {
        // The range stands in the part's own headers, and the answer's length covers the boundary
        // lines too.
        const QByteArray parts = "--PARTS\r\nContent-Type: application/zip\r\nContent-Range: " + contentRange
                                 + "\r\n\r\n" + rest + "\r\n--PARTS--\r\n";
        socket->write(Head("206 Partial Content", validatorHeaders
                                                      + "Content-Type: multipart/byteranges; boundary=PARTS\r\n"
                                                      + LengthHeader(parts.size()))
                      + parts);
        return;
    }
    if (mode == "cut-restlong" || mode == "cut-restshort") {
        // Without a length the body runs to the close: past the range, or short of it.
        const QByteArray sent = mode == "cut-restlong" ? rest + Body(100) : rest.left(rest.size() - 100);
        socket->write(Head("206 Partial Content", validatorHeaders + "Content-Range: " + contentRange + "\r\n") + sent);
        return;
    }
    socket->write(Head("206 Partial Content",
                       validatorHeaders + "Content-Range: " + contentRange + "\r\n" + LengthHeader(rest.size()))
                  + rest);
}
