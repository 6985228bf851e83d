#pragma once

#include <QString>
#include <QStringList>

// Folder trees written as lists: "name=content" a file, "name/" a folder, "name->target" a link.

// Makes the entries below root (missing folders too); false when any of it failed.
bool MakeTree(const QString &root, const QStringList &entries);
// The tree below root in the same notation, sorted.
QStringList ListTree(const QString &root);
