#include "install/CInstalledState.h"

#include "download/CSha256Stream.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

namespace {
const char *const ReceiptSuffix = ".receipt";
const char *const JournalSuffix = ".journal";

bool WriteFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = "cannot write " + path + ": " + file.errorString();
    return false;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SpellingKey(const QString &path)
{
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Where the file system folds case or Unicode form (APFS, NTFS), a path the newer receipt lists
// in another spelling names the same entry, which the swap replaces: retiring it would take away
// what was just placed. Told by the spelling finding the entry there now, as it stands.
QStringList WithoutOtherSpellings(const QStringList &retired, const CReceipt &newer)
{
    QHash<QString, QString> newerByKey;
    for (const CReceipt::Entry &entry : newer.m_entries)
        newerByKey.insert(SpellingKey(entry.path), entry.path);
    QStringList kept;
    for (const QString &path : retired) {
        const QString spelling = newerByKey.value(SpellingKey(path));
        const QFileInfo old(newer.m_root + "/" + path);
        const QFileInfo other(newer.m_root + "/" + spelling);
        const bool sameEntry = !spelling.isEmpty() && old.exists() && other.exists() && old.isDir() == other.isDir()
                               && old.size() == other.size() && old.lastModified() == other.lastModified()
                               && old.permissions() == other.permissions();
        if (!sameEntry)
            kept << path;
    }
    return kept;
}

// "package NAME", "root PATH", "receipt PATH": the journal's head, written before anything moves.
QString JournalValue(const QByteArray &journal, const QString &word)
{
    for (const QByteArray &line : journal.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(word + " "))
            return CReceipt::DecodeField(text.mid(word.size() + 1));
    }
    return QString();
}
}  // namespace

void CInstalledState::SetFolder(const QString &folder)
{
    m_folder = folder;
    m_receipts.clear();
}

QString CInstalledState::Folder() const
{
    return m_folder;
}

QStringList CInstalledState::Load()
{
    m_receipts.clear();
    QStringList unreadable;
    const QStringList names = QDir(m_folder).entryList({QString("*") + ReceiptSuffix}, QDir::Files);
    for (const QString &name : names) {
        CReceipt receipt;
        QString error;
        if (receipt.Load(m_folder + "/" + name, &error))
            m_receipts.insert(receipt.m_package, receipt);
        else
            unreadable << error;
    }
    return unreadable;
}

bool CInstalledState::HasReceipts() const
{
    return !m_receipts.isEmpty();
}

const CReceipt *CInstalledState::ReceiptOf(const QString &package) const
{
    const auto it = m_receipts.constFind(package);
    return it == m_receipts.constEnd() ? nullptr : &it.value();
}

QList<CReceipt> CInstalledState::Receipts() const
{
    return m_receipts.values();
}

QString CInstalledState::ReceiptPath(const QString &package) const
{
    return m_folder + "/" + package + ReceiptSuffix;
}

bool CInstalledState::UpToDate(const QString &package, const QString &root, const QByteArray &sha256, qint64 size,
                               QString *why) const
{
    const CReceipt *receipt = ReceiptOf(package);
    if (!receipt || receipt->m_root != root) {
        *why = receipt ? "installed in " + receipt->m_root : QString("not installed");
        return false;
    }
    if (sha256.isEmpty() || receipt->m_sha256 != sha256 || receipt->m_size != size) {
        *why = "the server has another version";
        return false;
    }
    return receipt->LooksIntact(why);
}

const CReceipt *CInstalledState::AskableReceipt(const QString &package, const QString &root,
                                               const QString &source) const
{
    const CReceipt *receipt = ReceiptOf(package);
    QString difference;
    if (!receipt || receipt->m_root != root || receipt->m_source != source
        || (receipt->m_etag.isEmpty() && receipt->m_lastModified.isEmpty()) || !receipt->LooksIntact(&difference))
        return nullptr;
    return receipt;
}

bool CInstalledState::Relist(const QString &package, const QString &placed, const QString &final,
                             QString *error) const
{
    CReceipt receipt;
    if (!receipt.Load(ReceiptPath(package), error))
        return false;
    const auto under = [](const QString &path, const QString &folder) {
        return path == folder || path.startsWith(folder + "/");
    };
    QVector<CReceipt::Entry> entries;
    for (const CReceipt::Entry &entry : qAsConst(receipt.m_entries))
        if (!under(entry.path, placed) && !under(entry.path, final))
            entries << entry;
    CReceipt::Entry folder;
    QVector<CReceipt::Entry> inside;
    const QString folderPath = receipt.m_root + "/" + final;
    if (!CReceipt::Describe(folderPath, final, &folder, error) || !CReceipt::ListTree(folderPath, &inside, error))
        return false;
    entries << folder;
    for (CReceipt::Entry entry : qAsConst(inside)) {
        entry.path = final + "/" + entry.path;
        entries << entry;
    }
    receipt.m_entries = entries;
    QSaveFile file(ReceiptPath(package));
    if (!file.open(QIODevice::WriteOnly) || file.write(receipt.Compose()) < 0 || !file.commit()) {
        *error = "cannot write " + ReceiptPath(package) + ": " + file.errorString();
        return false;
    }
    return true;
}

// What an installation in another folder placed stays there: only the same place is updated.
QStringList CInstalledState::RetiredBy(const CReceipt &incoming) const
{
    const CReceipt *installed = ReceiptOf(incoming.m_package);
    if (!installed || installed->m_root != incoming.m_root)
        return QStringList();
    return WithoutOtherSpellings(installed->PathsNotIn(incoming), incoming);
}

QStringList CInstalledState::FilesAnUpdateMoves(const CReceipt &incoming) const
{
    QStringList files;
    for (const CReceipt::Entry &entry : incoming.m_entries)
        if (entry.type == CReceipt::Entry::File)
            files << entry.path;
    const QStringList retired = RetiredBy(incoming);
    const QSet<QString> retiredSet(retired.begin(), retired.end());
    if (const CReceipt *installed = ReceiptOf(incoming.m_package))
        for (const CReceipt::Entry &entry : installed->m_entries)
            if (entry.type == CReceipt::Entry::File && retiredSet.contains(entry.path))
                files << entry.path;
    return files;
}

bool CInstalledState::PrepareSwap(const QString &staging, const QString &tree, const CReceipt &receipt, Swap *swap,
                                  QString *error) const
{
    const QString base = staging + "/" + receipt.m_package;
    swap->journal = base + JournalSuffix;
    swap->package = receipt.m_package;
    swap->root = receipt.m_root;
    swap->tree = tree;
    swap->newReceipt = base + ReceiptSuffix;
    swap->backup = base + ".backup";
    swap->receipt = ReceiptPath(receipt.m_package);
    swap->replaces = ReceiptDigest(swap->receipt);
    const QStringList retired = RetiredBy(receipt);
    const QByteArray journal = QString("package %1\nroot %2\ntree %3\nreceipt %4\nreplaces %5\n")
                                   .arg(CReceipt::EncodeField(swap->package, false),
                                        CReceipt::EncodeField(swap->root, false),
                                        CReceipt::EncodeField(swap->tree, false),
                                        CReceipt::EncodeField(swap->receipt, false), QString::fromLatin1(swap->replaces))
                                   .toUtf8();
    return WriteFile(swap->newReceipt, receipt.Compose(), error) && WritePathList(base + ".retire", retired, error)
           && WriteFile(swap->journal, journal, error);
}

QVector<CInstalledState::Swap> CInstalledState::InterruptedSwaps(const QString &staging)
{
    QVector<Swap> swaps;
    for (const QString &name : QDir(staging).entryList({QString("*") + JournalSuffix}, QDir::Files)) {
        const QByteArray journal = ReadFile(staging + "/" + name);
        Swap swap;
        swap.journal = staging + "/" + name;
        swap.package = JournalValue(journal, "package");
        swap.root = JournalValue(journal, "root");
        swap.tree = JournalValue(journal, "tree");
        swap.receipt = JournalValue(journal, "receipt");
        swap.replaces = JournalValue(journal, "replaces").toLatin1();
        swap.newReceipt = staging + "/" + swap.package + ReceiptSuffix;
        swap.backup = staging + "/" + swap.package + ".backup";
        if (!swap.package.isEmpty() && !swap.package.contains('/') && !swap.package.contains(QChar(0))
            && !swap.root.isEmpty() && !swap.receipt.isEmpty() && !swap.replaces.isEmpty())
            swaps << swap;
    }
    return swaps;
}

bool CInstalledState::Belongs(const Swap &swap, const std::function<QString(const QString &)> &rootOf) const
{
    return swap.root == rootOf(swap.package) && swap.receipt == ReceiptPath(swap.package);
}

// Its journal says it placed everything and began no undo, and its receipt is the installed one.
bool CInstalledState::SwapCompleted(const Swap &swap)
{
    const QList<QByteArray> phases = ReadFile(swap.journal).split('\n');
    const QByteArray placed = ReadFile(swap.newReceipt);
    return phases.contains("placed") && !phases.contains("undoing") && !placed.isEmpty()
           && ReadFile(swap.receipt) == placed;
}

bool CInstalledState::SwapOvertaken(const Swap &swap)
{
    const QByteArray installed = ReceiptDigest(swap.receipt);
    return installed != swap.replaces && ReadFile(swap.receipt) != ReadFile(swap.newReceipt);
}

QByteArray CInstalledState::ReceiptDigest(const QString &path)
{
    const QByteArray text = ReadFile(path);
    return text.isEmpty() ? QByteArray("none") : CSha256Stream::HexDigestOf(text);
}

bool CInstalledState::PrepareUndo(const Swap &swap, QString *listPath, QString *error) const
{
    CReceipt newer, installed;
    if (!newer.Load(swap.newReceipt, error))
        return false;
    if (newer.m_root != swap.root || newer.m_package != swap.package) {
        *error = swap.journal + ": its receipt is for another package or place";
        return false;
    }
    QString ignored;
    if (!installed.Load(swap.receipt, &ignored))
        installed = CReceipt();  // the first installation of the package: everything it lists was added
    // Only what stands as the swap placed it: anything else at such a path is not the swap's.
    QHash<QString, const CReceipt::Entry *> byPath;
    for (const CReceipt::Entry &entry : newer.m_entries)
        byPath.insert(entry.path, &entry);
    QStringList added;
    for (const QString &path : newer.PathsNotIn(installed)) {
        const QFileInfo unplaced(swap.tree + "/" + path);
        if (!unplaced.exists() && !unplaced.isSymLink() && newer.Difference(*byPath.value(path), true).isEmpty())
            added << path;
    }
    *listPath = QFileInfo(swap.journal).path() + "/" + swap.package + ".added";
    return WritePathList(*listPath, added, error);
}

bool CInstalledState::WritePathList(const QString &path, const QStringList &paths, QString *error)
{
    QByteArray list;
    for (const QString &entry : paths)
        list += entry.toUtf8() + '\0';
    return WriteFile(path, list, error);
}
