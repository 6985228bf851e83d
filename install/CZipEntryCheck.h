#pragma once

#include "install/CZipHelper.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVector>

class CZipReader;
struct CZipEntryInfo;

// One entry as the extraction takes it.
struct CZipPlannedEntry
{
    enum Kind { Folder, File, Link };
    int index = 0;            // in the reader's list
    QString name;             // as decoded, for messages
    QStringList components;   // its place below the destination, "." and ".." resolved
    Kind kind = File;
    quint32 unixMode = 0;     // 0 when the archive holds none
    quint64 dataStart = 0;    // where its data begins in the archive
};

struct CZipPlannedLink
{
    QString entryName;
    QString path;    // below the destination, '/'-separated
    QString target;
};

// The pass over an archive's entries that comes before anything is written, shared by the
// extraction (which stops at the first problem) and the publisher's check (which lists them
// all): names that are empty, absolute or climb out, names Windows refuses (PlainFiles),
// compression methods other than stored, deflate, bzip2 and LZMA, encryption, devices, entries written
// through one of the archive's links, and links whose target, followed through the archive's
// own links, leaves the package or is absolute. macOS metadata (AppleDouble: "__MACOSX/" and
// "._name" entries from Archive Utility or ditto) is skipped, not unpacked.
// Each problem is one line that names the entry and what the publisher can do about it.
class CZipEntryCheck
{
public:
    // `root` is the destination when unpacking (links already there count), empty otherwise.
    CZipEntryCheck(CZipReader &reader, CZipHelper::ExtractMode mode, const QString &root = QString());

    void Run(bool stopAtFirst);
    const QStringList &Problems() const;
    // The entries to unpack, in archive order.
    const QVector<CZipPlannedEntry> &Plan() const;
    // The links to make once every other entry is written, by path.
    const QMap<QString, CZipPlannedLink> &Links() const;
    // The macOS metadata entries left out.
    const QStringList &Skipped() const;

    // After Run: what macOS needs of every application bundle the archive makes, each
    // bundle's program there and executable (BundleProgram.h), one line per problem.
    QStringList BundleProblems();

    static bool IsMacMetadata(const QString &name);
    // The key that finds a link whatever the case or Unicode form of a name that reaches it: on
    // macOS and Windows "Lib" and "lib" are the same folder.
    static QString LinkKey(const QString &path);

private:
    bool CheckEntry(const CZipEntryInfo &info, CZipPlannedEntry *entry, QString *why);
    bool Place(const CZipEntryInfo &info, CZipPlannedEntry &entry, QString *why);
    bool ReadSmallEntry(const CZipPlannedEntry &entry, QByteArray *content, QString *why);
    bool ReadLinkTarget(const CZipEntryInfo &info, const CZipPlannedEntry &entry, QString *why);
    void AddLink(const CZipPlannedLink &link);
    void DropLink(const QString &path);
    bool CheckLinkTarget(const CZipPlannedLink &link, QString *why);
    bool Follow(QStringList *place, const QStringList &parts, bool expandLast, int *depth, const QString &shown,
                QString *why);
    bool IsLinkOnDisk(const QString &path) const;
    bool Problem(const QString &text);

    CZipReader &m_reader;
    CZipHelper::ExtractMode m_mode;
    QString m_root;
    QStringList m_problems;
    QStringList m_skipped;
    QVector<CZipPlannedEntry> m_plan;
    QMap<QString, CZipPlannedLink> m_links;
    QHash<QString, int> m_linkKeys;                 // how many of the links have each key
    QHash<QString, CZipPlannedLink> m_linksByKey;   // the final links, for following targets
    QSet<QString> m_folders;                        // folders the archive makes, by path
};
