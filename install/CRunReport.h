#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

// The JSON report of a run for scripts (--report FILE): what the run was (server, brand,
// manifest, start and length), how it ended (exit code, its word, the reason) and each item.
// Fields of the whole run go into TopFields, those of an item into ItemObject.
class CRunReport
{
public:
    // One item of a run, as the report gives it.
    struct Item
    {
        QString name;
        QString url;
        qint64 bytes = -1;  // -1: never arrived
        bool installed = false;
        QString reason;  // why it is missing
        // What the run did with the installation's package: "installed" (new), "updated",
        // "up-to-date" (not fetched), "kept" (it failed; the installed one stays), "removed"
        // (uninstalled), "none" (it failed and nothing was there before).
        QString action;
        QString previousVersion;  // the application's version before the run; empty: none
    };

    // How the run ended.
    struct Outcome
    {
        int exitCode = 0;
        QString result;  // the exit code's word: "success", "incomplete", ...
        QString reason;  // why the run failed or is incomplete; empty on success
    };

    // The clock starts now.
    CRunReport();

    QByteArray Json(const Outcome &outcome) const;
    // Empty when written to path (replaced); otherwise why not.
    QString Write(const QString &path, const Outcome &outcome) const;

    QString m_server;          // base URL
    QString m_brand;           // brand key; empty before the brand is known
    qint64 m_manifestSerial = -1;  // -1: no signed manifest taken
    QString m_installDir;
    QVector<Item> m_items;               // in queue order
    QMap<QString, QString> m_versions;   // application -> version after the run
    bool m_restartRequired = false;      // Windows must restart to finish the run ("restart_required": true)

private:
    QJsonObject TopFields(const Outcome &outcome) const;
    static QJsonObject ItemObject(const Item &item);

    QDateTime m_started;  // UTC
    QElapsedTimer m_clock;
};
