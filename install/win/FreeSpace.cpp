#include "install/FreeSpace.h"

#include <QDir>

#include <windows.h>

#include <limits>

// Asked of the folder itself: QStorageInfo first reads the volume's name and kind, which Wine
// sometimes cannot tell although it knows the free space.
qint64 FreeBytesAt(const QString &folder)
{
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    ULARGE_INTEGER available {};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return -1;
    return available.QuadPart > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                           : qint64(available.QuadPart);
}
