#include "FaultServer.h"

#include "ZipFixture.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
QByteArray Head(const QByteArray &status, const QByteArray &headers)
{
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
}

QByteArray LengthHeader(qint64 length)
{
    return "Content-Length: " + QByteArray::number(length) + "\r\n";
}
}  // namespace

FaultServer::FaultServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FaultServer::OnNewConnection);
}

QString FaultServer::BaseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

QByteArray FaultServer::Body(int size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    return body;
}

void FaultServer::OnNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            if (socket->property("answered").toBool() || !socket->canReadLine())
                return;
            socket->setProperty("answered", true);
            const QList<QByteArray> requestLine = socket->readLine().split(' ');
            ++m_requests;
            Answer(socket, requestLine.value(1));
        });
    }
}

void FaultServer::Answer(QTcpSocket *socket, const QByteArray &fullPath)
{
    const int mib = 1024 * 1024;
    const QByteArray path = "/" + fullPath.split('/').value(1);
    if (path == "/500") {
        const QByteArray page = "<html>internal error</html>";
        socket->write(Head("500 Internal Server Error", LengthHeader(page.size())) + page);
        socket->disconnectFromHost();
    } else if (path == "/reset") {
        socket->write(Head("200 OK", LengthHeader(mib)) + Body(64 * 1024));
        socket->flush();
        QTimer::singleShot(50, socket, [socket]() { socket->abort(); });
    } else if (path == "/stall") {
        socket->write(Head("200 OK", LengthHeader(mib)) + Body(64 * 1024));
    } else if (path == "/short") {
        socket->write(Head("200 OK", LengthHeader(100000)) + Body(50000));
        socket->disconnectFromHost();
    } else if (path == "/chunked") {
        QByteArray out = Head("200 OK", "Transfer-Encoding: chunked\r\n");
        const QByteArray body = Body(200000);
        for (int at = 0; at < body.size(); at += 30000) {
            const QByteArray piece = body.mid(at, 30000);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        socket->write(out + "0\r\n\r\n");
        socket->disconnectFromHost();
    } else if (path == "/trickle") {
        socket->write(Head("200 OK", LengthHeader(5000)));
        for (int piece = 0; piece < 5; ++piece) {
            QTimer::singleShot(80 * (piece + 1), socket, [socket, piece]() {
                socket->write(Body(5000).mid(piece * 1000, 1000));
                if (piece == 4)
                    socket->disconnectFromHost();
            });
        }
    } else if (path == "/loop") {
        socket->write(Head("302 Found", "Location: /loop\r\n" + LengthHeader(0)));
        socket->disconnectFromHost();
    } else if (path == "/flaky" && !m_flakyServed.contains(fullPath)) {
        m_flakyServed.insert(fullPath);
        socket->write(Head("500 Internal Server Error", LengthHeader(0)));
        socket->disconnectFromHost();
    } else if (path == "/flaky") {
        const QByteArray content = "content of " + fullPath;
        const QByteArray body = fullPath.endsWith(".zip") ? ZipFixtureBytes({{"content.txt", content}}) : content;
        socket->write(Head("200 OK", LengthHeader(body.size())) + body);
        socket->disconnectFromHost();
    } else if (path == "/silent") {
        // say nothing at all
    } else {
        socket->write(Head("404 Not Found", LengthHeader(0)));
        socket->disconnectFromHost();
    }
}
