#include "install/CReceipt.h"

#include "download/CSha256Stream.h"
#include "install/LinkTarget.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

const char *const CReceipt::FormatLine = "vxsetup-receipt 1";

namespace {

uint ModeOf(const QFileInfo &info)
{
    const QFile::Permissions p = info.permissions();
    uint mode = 0;
    const QPair<QFile::Permission, uint> bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
        {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001}};
    for (const auto &bit : bits)
        if (p & bit.first)
            mode |= bit.second;
    return mode;
}

QByteArray FileSha256(const QString &path, bool *ok)
{
    QByteArray digest;
    qint64 size = 0;
    *ok = CSha256Stream::HashFile(path, &digest, &size);
    return digest;
}

int Depth(const QString &path)
{
    return path.count('/');
}
}  // namespace

QString CReceipt::EncodeField(const QString &text, bool encodeSpaces)
{
    QString encoded;
    for (const QChar c : text) {
        if (c == '%' || c.unicode() < 0x20 || c.unicode() == 0x7f || (encodeSpaces && c == ' '))
            encoded += QString("%%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper();
        else
            encoded += c;
    }
    return encoded;
}

QString CReceipt::DecodeField(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString CReceipt::EntryLine(const Entry &entry)
{
    const QString mode = QString::number(entry.mode, 8);
    const QString path = EncodeField(entry.path, false);
    switch (entry.type) {
    case Entry::Folder: return QString("folder %1 %2").arg(mode, path);
    case Entry::Link: return QString("link %1 %2 %3").arg(mode, EncodeField(entry.target, true), path);
    case Entry::File: break;
    }
    return QString("file %1 %2 %3 %4 %5")
        .arg(mode)
        .arg(entry.size)
        .arg(entry.mtime)
        .arg(QString::fromLatin1(entry.sha256), path);
}

QByteArray CReceipt::Compose() const
{
    QStringList lines = {FormatLine, "package " + EncodeField(m_package, false),
                         "source " + EncodeField(m_source, false)};
    if (!m_sha256.isEmpty())
        lines << "sha256 " + QString::fromLatin1(m_sha256);
    if (m_size >= 0)
        lines << QString("size %1").arg(m_size);
    if (!m_etag.isEmpty())
        lines << "etag " + EncodeField(QString::fromLatin1(m_etag), false);
    if (!m_lastModified.isEmpty())
        lines << "last-modified " + EncodeField(QString::fromLatin1(m_lastModified), false);
    if (!m_version.isEmpty())
        lines << "version " + EncodeField(m_version, false);
    lines << "root " + EncodeField(m_root, false);
    for (const Entry &entry : m_entries)
        lines << EntryLine(entry);
    return lines.join('\n').toUtf8() + "\n";
}

bool CReceipt::Parse(const QByteArray &text, QString *error)
{
    *this = CReceipt();
    const QStringList lines = QString::fromUtf8(text).split('\n');
    if (lines.isEmpty() || lines.first() != FormatLine) {
        *error = "not a receipt of this installer (its first line is not \"" + QString(FormatLine) + "\")";
        return false;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString word = line.section(' ', 0, 0);
        const QString value = line.section(' ', 1);
        bool number = true;
        if (line.isEmpty())
            continue;
        if (word == "package")
            m_package = DecodeField(value);
        else if (word == "source")
            m_source = DecodeField(value);
        else if (word == "sha256")
            m_sha256 = value.toLatin1();
        else if (word == "size")
            m_size = value.toLongLong(&number);
        else if (word == "etag")
            m_etag = DecodeField(value).toLatin1();
        else if (word == "last-modified")
            m_lastModified = DecodeField(value).toLatin1();
        else if (word == "version")
            m_version = DecodeField(value);
        else if (word == "root")
            m_root = DecodeField(value);
        else if (!ParseEntry(line, error))
            return false;
        if (!number) {
            *error = "line " + QString::number(i + 1) + " has no number";
            return false;
        }
    }
    if (m_package.isEmpty() || m_root.isEmpty()) {
        *error = "the receipt names no package or no root folder";
        return false;
    }
    return true;
}

bool CReceipt::ParseEntry(const QString &line, QString *error)
{
    const QStringList fields = line.split(' ');
    const QString kind = fields.first();
    const int pathField = kind == "file" ? 5 : kind == "link" ? 3 : kind == "folder" ? 2 : -1;
    bool ok = pathField > 0 && fields.size() > pathField;
    Entry entry;
    if (ok) {
        entry.type = kind == "file" ? Entry::File : kind == "link" ? Entry::Link : Entry::Folder;
        entry.mode = fields[1].toUInt(&ok, 8);
        entry.path = DecodeField(line.section(' ', pathField));
    }
    if (ok && entry.type == Entry::File) {
        bool sizeOk = false, timeOk = false;
        entry.size = fields[2].toLongLong(&sizeOk);
        entry.mtime = fields[3].toLongLong(&timeOk);
        entry.sha256 = fields[4].toLatin1();
        ok = sizeOk && timeOk && entry.sha256.size() == 64;
    }
    if (ok && entry.type == Entry::Link)
        entry.target = DecodeField(fields[2]);
    const QStringList parts = entry.path.split('/');
    ok = ok && !entry.path.isEmpty() && !entry.path.startsWith('/') && !parts.contains("..") && !parts.contains(".")
         && !parts.contains(QString()) && !entry.path.contains(QChar(0)) && !entry.target.contains(QChar(0));
    if (!ok) {
        *error = "a line it cannot read: " + line.left(200);
        return false;
    }
    m_entries << entry;
    return true;
}

bool CReceipt::Load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return false;
    }
    if (!Parse(file.readAll(), error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool CReceipt::ListTree(const QString &folder, QVector<Entry> *entries, QString *error)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const int prefix = folder.size() + 1;
    while (it.hasNext()) {
        const QString path = it.next();
        Entry entry;
        if (!Describe(path, path.mid(prefix), &entry, error))
            return false;
        *entries << entry;
    }
    // Folders before what they hold, whatever order the system lists them in.
    std::sort(entries->begin(), entries->end(), [](const Entry &a, const Entry &b) { return a.path < b.path; });
    return true;
}

bool CReceipt::Describe(const QString &filePath, const QString &path, Entry *entry, QString *error)
{
    const QFileInfo info(filePath);
    entry->path = path;
    if (info.isSymLink()) {
        entry->type = Entry::Link;
        entry->mode = 0777;
        entry->target = LinkTarget(filePath);
    } else if (info.isDir()) {
        entry->type = Entry::Folder;
        entry->mode = ModeOf(info);
    } else if (info.isFile()) {
        bool read = false;
        entry->type = Entry::File;
        entry->mode = ModeOf(info);
        entry->size = info.size();
        entry->mtime = info.lastModified().toSecsSinceEpoch();
        entry->sha256 = FileSha256(filePath, &read);
        if (!read) {
            *error = "cannot read " + path;
            return false;
        }
    } else {
        *error = path + " is neither a file, a folder nor a link";
        return false;
    }
    return true;
}

QStringList CReceipt::DeepestFirst(QStringList folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return Depth(a) > Depth(b); });
    return folders;
}

QStringList CReceipt::PathsNotIn(const CReceipt &newer) const
{
    QSet<QString> kept;
    for (const Entry &entry : newer.m_entries)
        kept.insert(entry.path);
    QStringList others, folders;
    for (const Entry &entry : m_entries)
        if (!kept.contains(entry.path))
            (entry.type == Entry::Folder ? folders : others) << entry.path;
    return others + DeepestFirst(folders);
}

QStringList CReceipt::RemovalOrder() const
{
    return PathsNotIn(CReceipt());
}

// The entry's path is shown encoded: a name may hold a line break or a terminal's control codes.
QString CReceipt::Difference(const Entry &entry, bool readFiles) const
{
    const QString path = m_root + "/" + entry.path;
    const QString shown = EncodeField(entry.path, false);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return shown + " is missing";
    switch (entry.type) {
    case Entry::Link:
        return info.isSymLink() && LinkTarget(path) == entry.target ? QString() : shown + " is not the link placed";
    case Entry::Folder:
        return info.isDir() && !info.isSymLink() ? QString() : shown + " is no longer a folder";
    case Entry::File: break;
    }
    if (!info.isFile() || info.isSymLink())
        return shown + " is no longer a file";
    if (info.size() != entry.size)
        return shown + " has changed";
    if (!readFiles)
        return info.lastModified().toSecsSinceEpoch() == entry.mtime ? QString() : shown + " has changed";
    bool read = false;
    const QByteArray digest = FileSha256(path, &read);
    return read && digest == entry.sha256 ? QString() : shown + " has changed";
}

bool CReceipt::LooksIntact(QString *difference) const
{
    for (const Entry &entry : m_entries) {
        *difference = Difference(entry, false);
        if (!difference->isEmpty())
            return false;
    }
    return true;
}

QStringList CReceipt::Differences() const
{
    QStringList differences;
    for (const Entry &entry : m_entries) {
        const QString difference = Difference(entry, true);
        if (!difference.isEmpty())
            differences << difference;
    }
    return differences;
}
