/*
 * Serves files from a folder on loopback and keeps downloads of one chosen path unfinished until
 * told to let go. Answer() sends half of such a body and enters the transfer in m_held; the timer
 * then feeds it slowly through Trickle(), and Release() sends the rest and closes. Listen() must
 * succeed before BaseUrl() is of use.
 */
#include "HoldingServer.h"

#include <QFile>
#include <QTcpSocket>

#include <memory>

namespace {
// Well above the downloader's stall threshold (1 KiB in 30 s), far below any package's size.
const int TrickleBytes = 2048;
// 2048 bytes every 2 s make about 30 KiB in 30 s, against the 1 KiB needed.
const int TrickleIntervalMs = 2000;
}  // namespace

HoldingServer::HoldingServer(const QString &root, const QString &heldPath) : m_root(root), m_heldPath(heldPath)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HoldingServer::OnNewConnection);
    connect(&m_trickle, &QTimer::timeout, this, &HoldingServer::Trickle);
    // The timer is only set up here; the first held GET starts it.
    m_trickle.setInterval(TrickleIntervalMs);
}

bool HoldingServer::Listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HoldingServer::BaseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void HoldingServer::Release()
{
    m_released = true;
    m_trickle.stop();
    for (const HeldTransfer &held : qAsConst(m_held)) {
        if (held.socket) {
            // Carries on where the trickle stopped, so the client gets each byte once.
            held.socket->write(m_heldBody.mid(held.sent));
            held.socket->disconnectFromHost();
        }
    }
    m_held.clear();
}

// Never the last byte: a held transfer only ends with Release().
void HoldingServer::Trickle()
{
    for (HeldTransfer &held : m_held) {
        // With 10000 bytes and 5000 sent, the ticks send 2048, 2048 and 903 bytes; at 9999 the
        // piece is 0 and nothing more goes out.
        const int piece = qMin(TrickleBytes, m_heldBody.size() - 1 - held.sent);
        if (held.socket && piece > 0) {
            held.socket->write(m_heldBody.mid(held.sent, piece));
            held.sent += piece;
        }
    }
}

void HoldingServer::OnNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        struct Request
        {
            QByteArray head;
            bool answered = false;
        };
        // Shared with the lambda, so the partly read head lives as long as the connection to
        // readyRead.
        auto request = std::make_shared<Request>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request]() {
            request->head.append(socket->readAll());
            const int end = request->head.indexOf("\r\n\r\n");
            if (end >= 0 && !request->answered) {
                request->answered = true;
                Answer(socket, request->head.left(end));
            }
        });
    }
}

void HoldingServer::Answer(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray method = request.value(0);
    // "/a%20b.zip?x=1" becomes "/a b.zip".
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.value(1))).section('?', 0, 0);
    QFile file(m_root + path);
    // The file is opened last, only once path and method have passed; a missing file gets the same
    // 404.
    if (path.contains("..") || (method != "GET" && method != "HEAD") || !file.open(QIODevice::ReadOnly)) {
        socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray body = file.readAll();
    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n");
    if (method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    if (path == m_heldPath && !m_released) {
        // One copy serves all held transfers, as they share the same path; each keeps its own
        // offset.
        m_heldBody = body;
        m_held.append({socket, int(body.size() / 2)});
        socket->write(body.left(body.size() / 2));
        // Starting a running timer begins its interval anew, so a further held GET delays the next
        // piece for all.
        m_trickle.start();
        // Entries stay until Release() even if their client leaves, so the signal comes only for
        // the first one, after its half was written.
        if (m_held.size() == 1)
            emit holding();
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}
