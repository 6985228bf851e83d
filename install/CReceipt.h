#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What one package placed: its identity (where it came from, its digest and size, the version it
// brought) and every entry it put below its root folder (path, type, mode, size, modification
// time and SHA-256 of files, target of links). A versioned text a person can read:
//
//     vxsetup-receipt 1
//     package Kestrel.zip
//     source Lin/Kestrel.zip
//     sha256 9f86d08188...
//     size 10485760
//     etag "66f1a2b3-a00000"
//     last-modified Mon, 04 Jan 2027 10:00:00 GMT
//     version 3.2
//     root /usr/local/bin/Solvane
//     folder 755 Manuals
//     file 755 5242880 1734567890 2c26b46b68... Kestrel
//     link 777 Versions/A Frameworks/QtCore.framework/Versions/Current
//
// Paths are relative to the root and run to the end of their line; a link's target is one
// field. Both percent-encode "%", control characters and (targets only) spaces. Folders come
// before what they hold.
class CReceipt
{
public:
    static const char *const FormatLine;

    struct Entry
    {
        enum Type { File, Folder, Link };
        Type type = File;
        QString path;     // relative to the root, "/" between parts
        uint mode = 0;    // permission bits as placed
        qint64 size = -1;   // files
        qint64 mtime = -1;  // files: seconds since 1970
        QByteArray sha256;  // files: lower-case hex
        QString target;     // links
    };

    QString m_package;   // "Kestrel.zip"
    QString m_source;    // below the server's base URL: "Lin/Kestrel.zip"
    QByteArray m_sha256; // of the package as fetched; empty when not known
    qint64 m_size = -1;  // of the package as fetched
    // The server's validators of the answer that brought it (ETag, Last-Modified); empty when
    // it sent none. Without a signed manifest they tell whether the server still has it.
    QByteArray m_etag;
    QByteArray m_lastModified;
    QString m_version;   // of the application it brought; empty for the others
    QString m_root;      // the folder its entries lie in
    QVector<Entry> m_entries;

    QByteArray Compose() const;
    // False (with the reason) for text that is not a receipt of this format.
    bool Parse(const QByteArray &text, QString *error);
    // Reads a receipt file; false when it is missing or unreadable (error says which).
    bool Load(const QString &path, QString *error);

    // What stands in a folder, as entries relative to it (files hashed); false with the reason
    // when something cannot be read or is neither a file, a folder nor a link.
    static bool ListTree(const QString &folder, QVector<Entry> *entries, QString *error);
    // One file, folder or link as an entry named `path`; false with the reason as ListTree.
    static bool Describe(const QString &filePath, const QString &path, Entry *entry, QString *error);

    // Paths of this receipt's entries that `newer` does not list: what an update retires.
    // Files and links first, then folders, deepest first, so each folder comes after what it held.
    QStringList PathsNotIn(const CReceipt &newer) const;
    // Every path, files and links first, then folders deepest first: the order of removal.
    QStringList RemovalOrder() const;

    // Whether everything it lists stands below its root as recorded (type, size, modification
    // time; targets of links), without reading the files; the first difference in *difference.
    bool LooksIntact(QString *difference) const;
    // The same with every file's SHA-256 read: the paths that differ or are missing.
    QStringList Differences() const;
    // How an entry's path below the root differs from the entry; empty when it does not.
    QString Difference(const Entry &entry, bool readFiles) const;

    static QString EncodeField(const QString &text, bool encodeSpaces);
    static QString DecodeField(const QString &text);

private:
    static QString EntryLine(const Entry &entry);
    bool ParseEntry(const QString &line, QString *error);
    static QStringList DeepestFirst(QStringList folders);
};
