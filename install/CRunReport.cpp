#include "install/CRunReport.h"

#include "install/CRunLog.h"

#include <QJsonArray>
#include <QJsonDocument>

CRunReport::CRunReport() : m_started(QDateTime::currentDateTimeUtc())
{
    m_clock.start();
}

QByteArray CRunReport::Json(const Outcome &outcome) const
{
    return QJsonDocument(TopFields(outcome)).toJson(QJsonDocument::Indented);
}

QString CRunReport::Write(const QString &path, const Outcome &outcome) const
{
    return CRunLog::WriteReport(path, Json(outcome));
}

QJsonObject CRunReport::TopFields(const Outcome &outcome) const
{
    QJsonArray items;
    for (const Item &item : m_items)
        items.append(ItemObject(item));
    QJsonObject versions;
    for (auto it = m_versions.constBegin(); it != m_versions.constEnd(); ++it)
        versions.insert(it.key(), it.value());
    QJsonObject fields{
        {"exit_code", outcome.exitCode},
        {"result", outcome.result},
        {"reason", CRunLog::HidePasswords(outcome.reason)},
        {"server", CRunLog::HidePasswords(m_server)},
        {"brand", m_brand},
        {"manifest_serial", m_manifestSerial < 0 ? QJsonValue() : QJsonValue(double(m_manifestSerial))},
        {"verified", m_manifestSerial >= 0},
        {"started", m_started.toString("yyyy-MM-ddTHH:mm:ssZ")},
        {"duration_s", double(m_clock.elapsed()) / 1000.0},
        {"install_dir", m_installDir},
        {"items", items},
        {"versions", versions},
    };
    // Only where it is so: a run on Windows whose end waits for a restart.
    if (m_restartRequired)
        fields.insert("restart_required", true);
    return fields;
}

QJsonObject CRunReport::ItemObject(const Item &item)
{
    return QJsonObject{
        {"name", item.name},
        {"url", CRunLog::HidePasswords(item.url)},
        {"bytes", item.bytes < 0 ? QJsonValue() : QJsonValue(double(item.bytes))},
        {"result", item.installed ? "installed" : item.action == "removed" ? "removed" : "missing"},
        {"reason", item.reason},
        {"action", item.action},
        {"previous_version", item.previousVersion.isEmpty() ? QJsonValue() : QJsonValue(item.previousVersion)},
    };
}
