#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <curl/curl.h>

class CHttpTransfer;
class QSocketNotifier;

// The connections that HTTP transfers share, driven by Qt's event loop: libcurl's multi
// interface with one socket notifier per direction of each socket it watches. Everything runs on
// the thread that owns the pool. libcurl forbids calls into it from within its own callbacks, so a
// transfer added or aborted from one is handled as soon as libcurl has returned.
class CCurlMulti : public QObject
{
    Q_OBJECT

public:
    CCurlMulti();
    ~CCurlMulti() override;

    void Add(CHttpTransfer *transfer);
    // Takes the transfer's handle out of the pool; the transfer then ends as aborted.
    void Abort(CHttpTransfer *transfer);
    // Forgets a transfer that is being destroyed: nothing of it is reported any more.
    void Forget(CHttpTransfer *transfer);

    // Certificates to trust instead of the system's (a PEM file); empty: the system's.
    QString m_caFile;

private:
    struct SocketWatch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int OnSocket(CURL *easy, curl_socket_t socket, int what, void *pool, void *);
    static int OnTimer(CURLM *multi, long timeoutMs, void *pool);
    void Watch(curl_socket_t socket, int what);
    void Unwatch(curl_socket_t socket);
    QSocketNotifier *Notifier(curl_socket_t socket, bool read);
    void Act(curl_socket_t socket, int events);
    void AfterAction();
    void AddNow(CHttpTransfer *transfer);
    void RemoveNow(CHttpTransfer *transfer);

    CURLM *m_multi;
    QTimer m_timer;
    QHash<curl_socket_t, SocketWatch> m_sockets;
    bool m_inCurl = false;
    QVector<QPointer<CHttpTransfer>> m_toAdd;
    QVector<QPointer<CHttpTransfer>> m_toAbort;
    QVector<QPointer<CHttpTransfer>> m_running;
};
