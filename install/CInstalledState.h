#pragma once

#include "install/CReceipt.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// What an installation holds, as its receipts tell: one receipt per package in a folder only
// the installing authority may change. It decides what an update retires and what an
// uninstallation removes (never more than a receipt lists), whether a package is still
// installed as fetched, and it keeps the journal of a swap in progress, from which the next
// run finishes or undoes a swap that was interrupted. The managers carry the moves out with
// their own rights (as root on Linux, as the user on macOS).
class CInstalledState
{
public:
    // What an interrupted swap needs: its journal lies in the staging folder it worked from.
    struct Swap
    {
        QString journal;     // "<staging>/<package>.journal"
        QString package;
        QString root;        // where its entries are placed
        QString tree;        // what it places: an entry still there has not been placed
        QString newReceipt;  // "<staging>/<package>.receipt": the receipt it was to install
        QString backup;      // "<staging>/<package>.backup": what it moved aside
        QString receipt;     // where the installed receipt lies
        QByteArray replaces; // SHA-256 of the receipt it replaces; "none" for a first installation
    };

    // The folder of the receipts ("/var/lib/vxsetup/solvane" as root on Linux).
    void SetFolder(const QString &folder);
    QString Folder() const;
    // Reads every receipt; the ones that cannot be read are named in the result (an empty
    // list: all read).
    QStringList Load();
    bool HasReceipts() const;
    const CReceipt *ReceiptOf(const QString &package) const;
    QList<CReceipt> Receipts() const;
    QString ReceiptPath(const QString &package) const;
    // A package is up to date when its receipt names the same place, digest and size and
    // everything it placed is still there as placed; otherwise *why says what differs.
    bool UpToDate(const QString &package, const QString &root, const QByteArray &sha256, qint64 size,
                  QString *why) const;
    // Without a signed manifest: the receipt whose validators (ETag, Last-Modified) may ask the
    // server whether the package changed, when it came from the same source, names the same
    // place and everything it placed is still there as placed; null otherwise.
    const CReceipt *AskableReceipt(const QString &package, const QString &root, const QString &source) const;

    // After the folder a package placed at `placed` (below its root) was renamed to `final` and
    // completed where it lies (a macOS bundle gets its brand file, icon and Info.plist), its
    // installed receipt is written anew with that folder as it now stands. The user's own
    // receipts only: written here, aside and renamed.
    bool Relist(const QString &package, const QString &placed, const QString &final, QString *error) const;

    // What an update to `incoming` retires: the paths its installed receipt lists in the same
    // place that `incoming` does not (in no other spelling either), files and links first.
    QStringList RetiredBy(const CReceipt &incoming) const;
    // The files an update to `incoming` moves aside or into place, relative to its root: the ones
    // it brings and the ones it retires.
    QStringList FilesAnUpdateMoves(const CReceipt &incoming) const;
    // The files a swap of `receipt` (whose entries were unpacked into `tree`) works with in the
    // staging folder: the new receipt, the paths it retires (NUL-separated) and its journal,
    // written before anything moves. False when they could not be written.
    bool PrepareSwap(const QString &staging, const QString &tree, const CReceipt &receipt, Swap *swap,
                     QString *error) const;
    // The swaps a killed run left in a staging folder, as far as their journals can be read.
    static QVector<Swap> InterruptedSwaps(const QString &staging);
    // Whether a journal's swap is one this installation may finish or undo: its package, root
    // and receipt are where this installation keeps them (rootOf: where a package is placed).
    bool Belongs(const Swap &swap, const std::function<QString(const QString &)> &rootOf) const;
    // The swap placed everything and installed its new receipt: only the backup is left to remove.
    static bool SwapCompleted(const Swap &swap);
    // The receipt the swap replaced is no longer the installed one (another run changed the
    // package since): the swap is neither finished nor undone, only dropped.
    static bool SwapOvertaken(const Swap &swap);
    // For undoing a swap: writes "<staging>/<package>.added", the paths the new receipt lists and
    // the installed one does not, that the swap placed (no longer in its tree) and that stand as
    // it placed them (files and links, then folders deepest first), NUL-separated.
    bool PrepareUndo(const Swap &swap, QString *listPath, QString *error) const;

    // For an uninstallation: every path of a receipt in removal order, NUL-separated, in
    // "<folder>/<package>.remove".
    static bool WritePathList(const QString &path, const QStringList &paths, QString *error);

private:
    static QByteArray ReceiptDigest(const QString &path);

    QString m_folder;
    QMap<QString, CReceipt> m_receipts;  // by package
};
