#include "install/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>
#include <fcntl.h>
#include <io.h>

// A folder made by another user first (any user may create folders in ProgramData) is taken only
// when it is a real folder: links and junctions are refused.
QString PrepareLogFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || info.isJunction())
        return folder + " is a link (not taken)";
    if (!info.exists() && !QDir().mkpath(folder))
        return "cannot make " + folder;
    if (!QFileInfo(folder).isDir())
        return folder + " is not a folder";
    return QString();
}

QString MakeFileFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return QString();
    if (info.exists() || info.isSymLink() || info.isJunction())
        return folder + " is not a folder";
    if (!QDir().mkpath(folder))
        return folder + " cannot be made";
    return QString();
}

// Checked by path first (Wine reports its links there only), then opened through a handle on
// the file itself, never what a reparse point leads to, and checked again through that handle:
// a link swapped in between is refused, not followed. Appending goes through FILE_APPEND_DATA
// alone; the handle becomes the QFile's.
QString OpenLogFile(QFile &file, const QString &path, bool append)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        return path + " is a link";
    if (info.exists() && !info.isFile())
        return path + " is not a regular file";
    const DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                      access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return path + ": cannot be opened (error " + QString::number(GetLastError()) + ")";
    BY_HANDLE_FILE_INFORMATION facts {};
    if (!GetFileInformationByHandle(handle, &facts)
        || (facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(handle);
        return path + " is a link";
    }
    if (!append && !SetEndOfFile(handle)) {
        CloseHandle(handle);
        return path + ": cannot be emptied";
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), append ? _O_APPEND : 0);
    if (descriptor < 0) {
        CloseHandle(handle);
        return path + ": cannot be opened";
    }
    file.setFileName(path);
    const QIODevice::OpenMode mode = append ? QIODevice::Append : QIODevice::WriteOnly;
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        _close(descriptor);
        return path + ": " + file.errorString();
    }
    return QString();
}
