#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct ZipFixtureEntry
{
    QString name;
    QByteArray content;  // for a link: its target
    quint32 mode = 0100644;  // Unix st_mode: 0120777 makes a symbolic link, 040755 a folder
};
using ZipEntries = QList<ZipFixtureEntry>;

// A small real ZIP archive with the given entries, made on Unix, for tests; empty when it
// cannot be made.
QByteArray ZipFixtureBytes(const ZipEntries &entries);
bool WriteZipFixture(const QString &path, const ZipEntries &entries);
