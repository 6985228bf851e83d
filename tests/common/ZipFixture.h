#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using ZipEntries = QList<QPair<QString, QByteArray>>;  // (name, content)

// A small real ZIP archive with the given entries, for tests; empty when it cannot be made.
QByteArray ZipFixtureBytes(const ZipEntries &entries);
bool WriteZipFixture(const QString &path, const ZipEntries &entries);
