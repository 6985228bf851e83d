#include "download/CSizeProbe.h"

#include "download/HttpRules.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// A size is a nicety: a server slow to tell it must not hold anything up for long.
const int ProbeTimeoutMs = 5000;
}  // namespace

CSizeProbe::CSizeProbe(QNetworkAccessManager *network)
    : m_network(network)
{
}

CSizeProbe::~CSizeProbe()
{
    Abort();
}

void CSizeProbe::Start(const QStringList &urls)
{
    Abort();
    m_urls = urls;
    m_next = 0;
    AskNext();
}

void CSizeProbe::Abort()
{
    m_urls.clear();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void CSizeProbe::AskNext()
{
    if (m_next >= m_urls.size())
        return;
    m_reply = m_network->head(FileRequest(QUrl(m_urls[m_next], QUrl::TolerantMode), ProbeTimeoutMs));
    connect(m_reply, &QNetworkReply::finished, this, &CSizeProbe::OnFinished);
}

void CSizeProbe::OnFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const int item = m_next++;
    const qint64 length = AnnouncedLength(reply);
    if (reply->error() == QNetworkReply::NoError && HttpStatus(reply) == 200 && length >= 0)
        emit sizeKnown(item, length);
    AskNext();
}
