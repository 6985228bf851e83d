#include "common/TreeNotation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

bool MakeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const int arrow = entry.indexOf("->");
        const int equals = entry.indexOf('=');
        const QString name = arrow >= 0 ? entry.left(arrow) : equals >= 0 ? entry.left(equals) : entry;
        const QString path = root + "/" + name;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        if (entry.endsWith('/')) {
            if (!QDir().mkpath(path))
                return false;
        } else if (arrow >= 0) {
            if (!QFile::link(entry.mid(arrow + 2), path))
                return false;
        } else {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(entry.mid(equals + 1).toUtf8()) < 0)
                return false;
        }
    }
    return true;
}

QStringList ListTree(const QString &root)
{
    QStringList listed;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(root.size() + 1);
        if (info.isSymLink()) {
            listed << name + "->" + QFile::symLinkTarget(path).mid(QFileInfo(path).absolutePath().size() + 1);
        } else if (info.isDir()) {
            listed << name + "/";
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            listed << name + "=" + QString::fromUtf8(file.readAll());
        }
    }
    listed.sort();
    return listed;
}

