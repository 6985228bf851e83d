#include "install/FreeSpace.h"

#include <QStorageInfo>

qint64 FreeBytesAt(const QString &folder)
{
    QStorageInfo storage(folder);
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}
