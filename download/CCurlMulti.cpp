#include "download/CCurlMulti.h"

#include "download/CHttpTransfer.h"

#include <QSocketNotifier>

namespace {
void InitCurlOnce()
{
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    Q_UNUSED(initialized);
}
}  // namespace

CCurlMulti::CCurlMulti()
{
    InitCurlOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CCurlMulti::OnSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CCurlMulti::OnTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this]() { Act(CURL_SOCKET_TIMEOUT, 0); });
}

CCurlMulti::~CCurlMulti()
{
    // Transfers still here take their handles out of the pool as they go.
    qDeleteAll(findChildren<CHttpTransfer *>(QString(), Qt::FindDirectChildrenOnly));
    curl_multi_cleanup(m_multi);
}

void CCurlMulti::Add(CHttpTransfer *transfer)
{
    if (m_inCurl)
        m_toAdd.append(transfer);
    else
        AddNow(transfer);
}

void CCurlMulti::Abort(CHttpTransfer *transfer)
{
    if (m_inCurl) {
        m_toAbort.append(transfer);
        return;
    }
    const bool waiting = m_toAdd.removeAll(transfer) > 0;
    if (!waiting && !m_running.contains(transfer))
        return;
    if (!waiting)
        RemoveNow(transfer);
    // Later, from the event loop: whoever aborts is not called back from within its own call.
    QMetaObject::invokeMethod(transfer, [transfer]() { transfer->Finish(CURLE_ABORTED_BY_CALLBACK); }, Qt::QueuedConnection);
}

void CCurlMulti::Forget(CHttpTransfer *transfer)
{
    m_toAdd.removeAll(transfer);
    m_toAbort.removeAll(transfer);
    if (m_running.contains(transfer))
        RemoveNow(transfer);
}

int CCurlMulti::OnSocket(CURL *, curl_socket_t socket, int what, void *pool, void *)
{
    CCurlMulti *self = static_cast<CCurlMulti *>(pool);
    if (what == CURL_POLL_REMOVE)
        self->Unwatch(socket);
    else
        self->Watch(socket, what);
    return 0;
}

int CCurlMulti::OnTimer(CURLM *, long timeoutMs, void *pool)
{
    QTimer &timer = static_cast<CCurlMulti *>(pool)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(qMin<long>(timeoutMs, INT_MAX)));
    return 0;
}

void CCurlMulti::Watch(curl_socket_t socket, int what)
{
    Notifier(socket, true)->setEnabled(what & CURL_POLL_IN);
    Notifier(socket, false)->setEnabled(what & CURL_POLL_OUT);
}

// libcurl closes the socket after this; a new one may get the same number before the notifiers
// are gone, so they stop watching now.
void CCurlMulti::Unwatch(curl_socket_t socket)
{
    const SocketWatch watch = m_sockets.take(socket);
    for (QSocketNotifier *notifier : {watch.read, watch.write}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
}

QSocketNotifier *CCurlMulti::Notifier(curl_socket_t socket, bool read)
{
    SocketWatch &watch = m_sockets[socket];
    QSocketNotifier *&notifier = read ? watch.read : watch.write;
    if (!notifier) {
        notifier = new QSocketNotifier(qintptr(socket), read ? QSocketNotifier::Read : QSocketNotifier::Write, this);
        const int event = read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, event]() { Act(socket, event); });
    }
    return notifier;
}

void CCurlMulti::Act(curl_socket_t socket, int events)
{
    int running = 0;
    const bool wasInCurl = std::exchange(m_inCurl, true);
    curl_multi_socket_action(m_multi, socket, events, &running);
    m_inCurl = wasInCurl;
    AfterAction();
}

// What the callbacks within libcurl's last call asked for, then what came of that call: progress
// and ended transfers. Reports may start or abort transfers of their own.
void CCurlMulti::AfterAction()
{
    QVector<QPair<QPointer<CHttpTransfer>, CURLcode>> ended;
    while (CURLMsg *message = [this]() { int left = 0; return curl_multi_info_read(m_multi, &left); }()) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CHttpTransfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        RemoveNow(transfer);  // ends message's life too
        ended.append({transfer, result});
    }
    for (const QPointer<CHttpTransfer> &transfer : std::exchange(m_toAbort, {})) {
        const bool waiting = transfer && m_toAdd.removeAll(transfer) > 0;
        if (transfer && m_running.contains(transfer))
            RemoveNow(transfer);
        else if (!waiting)
            continue;
        ended.append({transfer, CURLE_ABORTED_BY_CALLBACK});
    }
    for (const QPointer<CHttpTransfer> &transfer : std::exchange(m_toAdd, {}))
        if (transfer)
            AddNow(transfer);
    for (const QPointer<CHttpTransfer> &transfer : QVector<QPointer<CHttpTransfer>>(m_running))
        if (transfer)
            transfer->ReportProgress();
    for (const auto &end : ended)
        if (end.first)
            end.first->Finish(end.second);
}

void CCurlMulti::AddNow(CHttpTransfer *transfer)
{
    m_running.append(transfer);
    const bool wasInCurl = std::exchange(m_inCurl, true);
    curl_multi_add_handle(m_multi, transfer->Handle());
    m_inCurl = wasInCurl;
}

void CCurlMulti::RemoveNow(CHttpTransfer *transfer)
{
    m_running.removeAll(transfer);
    const bool wasInCurl = std::exchange(m_inCurl, true);
    curl_multi_remove_handle(m_multi, transfer->Handle());
    m_inCurl = wasInCurl;
}
