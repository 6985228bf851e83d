#include "download/CSizeProbe.h"

#include "download/HttpRules.h"

#include <QNetworkReply>

namespace {
// A size is a nicety: a server slow to tell it must not hold anything up for long.
const int ProbeTimeoutMs = 5000;
}  // namespace

void CSizeProbe::Start(const QStringList &urls)
{
    Abort();
    for (int item = 0; item < urls.size(); ++item) {
        QNetworkReply *reply = m_network.head(FileRequest(QUrl(urls[item], QUrl::TolerantMode), ProbeTimeoutMs));
        m_pending << reply;
        connect(reply, &QNetworkReply::finished, this, [this, reply, item]() { OnFinished(reply, item); });
    }
}

void CSizeProbe::Abort()
{
    const QList<QNetworkReply *> pending = m_pending;
    m_pending.clear();
    for (QNetworkReply *reply : pending) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void CSizeProbe::OnFinished(QNetworkReply *reply, int item)
{
    m_pending.removeOne(reply);
    reply->deleteLater();
    const qint64 length = AnnouncedLength(reply);
    if (reply->error() == QNetworkReply::NoError && HttpStatus(reply) == 200 && length >= 0)
        emit sizeKnown(item, length);
}
