#include "HoldingServer.h"

#include <QFile>
#include <QTcpSocket>

#include <memory>

HoldingServer::HoldingServer(const QString &root, const QString &heldPath) : m_root(root), m_heldPath(heldPath)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HoldingServer::OnNewConnection);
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
    if (m_heldSocket) {
        m_heldSocket->write(m_heldRest);
        m_heldSocket->disconnectFromHost();
    }
    m_heldRest.clear();
}

void HoldingServer::OnNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        struct Request
        {
            QByteArray head;
            bool answered = false;
        };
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
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.value(1))).section('?', 0, 0);
    QFile file(m_root + path);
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
    if (path == m_heldPath && !m_heldOnce) {
        m_heldOnce = true;
        m_heldSocket = socket;
        socket->write(body.left(body.size() / 2));
        m_heldRest = body.mid(body.size() / 2);
        emit holding();
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}
