#pragma once

#include "install/CInstalledState.h"

#include <QString>

// Shell commands that carry out what CInstalledState decides, with the rights of whoever runs
// them (root on Linux, the user on macOS). Nothing is followed through a link; lists of paths
// are NUL-separated files, relative to the root they name.

// Merges TREE into DEST: a folder merges into an existing real folder, anything else replaces
// what stands at its name. What is replaced moves into the same place below BACKUP; without a
// backup it is removed. TREE is removed once it is merged.
QString MergeCommand(const QString &tree, const QString &destination, const QString &backup = QString());

// Swaps a package: merges its unpacked tree into its root with the replaced entries moved into
// the backup, moves what the old receipt lists and the new one does not into the backup too,
// installs the new receipt (written aside, flushed, renamed), and only then removes the backup
// and the retired folders that are empty. Each phase is noted in the journal; the command fails
// before the receipt is installed when any move fails, and leaves the rest to the undo.
QString SwapCommand(const CInstalledState::Swap &swap, const QString &tree);
// After a swap whose receipt was installed: the backup and the retired folders that are empty go.
QString FinishSwapCommand(const CInstalledState::Swap &swap);
// Undoes a swap: the entries it added (addedList) go, folders only when empty, and the backup
// moves back into place.
QString UndoSwapCommand(const CInstalledState::Swap &swap, const QString &addedList);
// Installs a receipt written in a staging folder where the receipts lie: whole or not at all.
QString InstallReceiptCommand(const QString &newReceipt, const QString &receipt);
// Removes what a list names below root: files and links, then folders that are empty.
QString RemoveListedCommand(const QString &root, const QString &list);
