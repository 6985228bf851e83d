// The downloader against any answers a server can send: status lines, lengths, ranges,
// validators, bodies, in one answer or in a first answer that dies part-way and the answer to
// the repeat that asks for the rest. Input: the first answer, then after the first NUL byte
// (if any) the answer to the repeat. A loopback listener serves them as the proxy of every
// request, so redirects lead nowhere else either. A success leaves exactly the saved file; a
// failure says why; no progress report is negative.
#include "FuzzSupport.h"

#include "download/CDownloadManager.h"
#include "download/CSystemProxyFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const char *const Url = "http://fuzz.invalid/Setup_install/Common.zip";

// Answers each request with the next queued answer (a 404 once none is left), then closes.
class CScriptedServer : public QTcpServer
{
public:
    QList<QByteArray> m_answers;

    CScriptedServer()
    {
        connect(this, &QTcpServer::newConnection, this, &CScriptedServer::Serve);
        listen(QHostAddress::LocalHost);
    }

private:
    void Serve()
    {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
                if (!socket->property("request").toByteArray().contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write(m_answers.isEmpty() ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                                  : m_answers.takeFirst());
                socket->disconnectFromHost();
            });
        }
    }
};

void Fetch(CDownloadManager &downloader)
{
    QEventLoop loop;
    QObject::connect(&downloader, &CDownloadManager::finished, &loop, &QEventLoop::quit);
    QObject::connect(&downloader, &CDownloadManager::canceled, &loop, &QEventLoop::quit);
    downloader.m_file = Url;
    downloader.execute();
    if (!downloader.m_ready)
        loop.exec();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureFuzzApplication();
    static CScriptedServer server;
    FUZZ_CHECK(server.isListening(), server.errorString());
    static const bool proxied = [] {
        qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
        CSystemProxyFactory::Install();
        return true;
    }();
    Q_UNUSED(proxied);
    const QString dir = FuzzWorkDir() + "/download";
    FUZZ_CHECK(QDir(dir).removeRecursively() && QDir().mkpath(dir), dir);

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    server.m_answers = {split < 0 ? input : input.left(split)};
    if (split >= 0)
        server.m_answers << input.mid(split + 1);
    const bool repeat = split >= 0;

    CDownloadManager downloader;
    downloader.m_transferTimeoutMs = 5000;
    downloader.m_targetDir = dir + "/";
    QObject::connect(&downloader, &CDownloadManager::received, [](qint64 received, qint64 total) {
        FUZZ_CHECK(received >= 0 && total >= -1, QString("progress %1 of %2").arg(received).arg(total));
    });
    Fetch(downloader);
    if (repeat && !downloader.m_success)
        Fetch(downloader);
    if (downloader.m_success) {
        FUZZ_CHECK(downloader.m_errorText.isEmpty(), downloader.m_errorText);
        const QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        FUZZ_CHECK(left == QStringList{QFileInfo(downloader.m_file).fileName()}, "left: " + left.join(", "));
    } else {
        FUZZ_CHECK(!downloader.m_errorText.isEmpty(), "a failure says why");
    }
    server.m_answers.clear();
    return 0;
}
