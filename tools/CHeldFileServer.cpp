/*
 * Answers every request from disk and closes the connection, except for the first GET of one
 * chosen file name, whose body is split in two. OnNewConnection() gathers a request up to its
 * blank line and Answer() replies. For the held file, Answer() stores both halves and starts the
 * timer, SendHeldPiece() drains the first half, and Release() sends what is left and hangs up.
 */
#include "CHeldFileServer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

namespace {
const int Pieces = 8;
const int PieceIntervalMs = 150;

QByteArray Head(const QByteArray &status, qint64 length)
{
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}
}  // namespace

CHeldFileServer::CHeldFileServer(const QString &root, const QString &heldName)
    : m_holding(false),
      m_heldAsked(false),
      m_root(QDir(root).absolutePath()),
      m_heldName(heldName)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CHeldFileServer::OnNewConnection);
    connect(&m_pieceTimer, &QTimer::timeout, this, &CHeldFileServer::SendHeldPiece);
    m_pieceTimer.setInterval(PieceIntervalMs);
}

bool CHeldFileServer::Listen()
{
    // No port is given, so the system picks a free one; BaseUrl() has the real port only after
    // this succeeds.
    return m_server.listen(QHostAddress::LocalHost);
}

QString CHeldFileServer::BaseUrl() const
{
    return QString("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

void CHeldFileServer::Release()
{
    // Whatever the timer has not sent yet goes out below together with the rest, so Release() may
    // come at any point of the first half. m_heldAsked stays set: later requests get the file
    // whole.
    m_pieceTimer.stop();
    m_holding = false;
    if (m_heldSocket) {
        m_heldSocket->write(m_heldFirstHalf + m_heldRest);
        m_heldSocket->disconnectFromHost();
    }
    m_heldFirstHalf.clear();
    m_heldRest.clear();
}

void CHeldFileServer::SendHeldPiece()
{
    // The QPointer turns null when the client has gone and its socket is deleted.
    if (!m_heldSocket || m_heldFirstHalf.isEmpty()) {
        m_pieceTimer.stop();
        return;
    }
    m_heldSocket->write(m_heldFirstHalf.left(m_heldPiece));
    m_heldFirstHalf.remove(0, m_heldPiece);
}

void CHeldFileServer::OnNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request head may arrive in several reads, so each connection keeps its own buffer,
        // owned by the lambda.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request]() {
            request->append(socket->readAll());
            const int end = request->indexOf("\r\n\r\n");
            if (end >= 0) {
                Answer(socket, request->left(end));
                request->clear();
            }
        });
    }
}

// Only files below the root; a path with ".." in it is not one.
void CHeldFileServer::Answer(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(words.value(1)));
    QFile file(m_root + path);
    if (words.size() < 3 || path.split('/').contains("..") || !file.open(QIODevice::ReadOnly)) {
        socket->write(Head("404 Not Found", 0));
        socket->disconnectFromHost();
        return;
    }
    const QByteArray body = file.readAll();
    // Returns before the hold is considered, so a HEAD request does not use it up.
    if (words[0] == "HEAD") {
        socket->write(Head("200 OK", body.size()));
        socket->disconnectFromHost();
        return;
    }
    socket->write(Head("200 OK", body.size()));
    if (path.section('/', -1) != m_heldName || m_heldAsked) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    m_heldAsked = true;
    m_holding = true;
    m_heldSocket = socket;
    m_heldFirstHalf = body.left(body.size() / 2);
    m_heldRest = body.mid(body.size() / 2);
    // At least 1, or a half under 8 bytes would never drain. A body of 1000 bytes gives a half of
    // 500 and pieces of 62: eight make 496, and a ninth sends the last 4.
    m_heldPiece = qMax(1, m_heldFirstHalf.size() / Pieces);
    m_heldHalf = m_heldFirstHalf.size();
    m_pieceTimer.start();
}
