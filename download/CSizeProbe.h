#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>

class QNetworkReply;

// Asks the server ahead of a run how large each item is (HEAD requests, all at once). Items
// whose size the server does not tell are simply not reported.
class CSizeProbe : public QObject
{
    Q_OBJECT

public:
    void Start(const QStringList &urls);
    void Abort();  // answers still outstanding are dropped

signals:
    void sizeKnown(int item, qint64 bytes);

private:
    void OnFinished(QNetworkReply *reply, int item);

    QNetworkAccessManager m_network;
    QList<QNetworkReply *> m_pending;
};
