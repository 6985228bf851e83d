#pragma once

#include "install/CReceipt.h"

#include <QMap>
#include <QString>
#include <QStringList>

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
        QString newReceipt;  // "<staging>/<package>.receipt": the receipt it was to install
        QString backup;      // "<staging>/<package>.backup": what it moved aside
        QString receipt;     // where the installed receipt lies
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

    // The files a swap of `receipt` (whose entries were unpacked into `tree`) works with in the
    // staging folder: the new receipt, the paths it retires (NUL-separated) and its journal,
    // written before anything moves. False when they could not be written.
    bool PrepareSwap(const QString &staging, const CReceipt &receipt, Swap *swap, QString *error) const;
    // The swaps a killed run left in a staging folder.
    static QVector<Swap> InterruptedSwaps(const QString &staging);
    // The swap got as far as installing its new receipt: only the backup is left to remove.
    static bool SwapCompleted(const Swap &swap);
    // For undoing a swap: writes "<staging>/<package>.added", the paths the new receipt lists and
    // the installed one does not (files and links, then folders deepest first), NUL-separated.
    bool PrepareUndo(const Swap &swap, QString *listPath, QString *error) const;

    // For an uninstallation: every path of a receipt in removal order, NUL-separated, in
    // "<folder>/<package>.remove".
    static bool WritePathList(const QString &path, const QStringList &paths, QString *error);

private:
    QString m_folder;
    QMap<QString, CReceipt> m_receipts;  // by package
};
