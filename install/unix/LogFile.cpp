#include "install/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

QString PrepareLogFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink()) {
        // The parents are ordinary folders (~/.local/state, /var/log); the log folder itself is
        // closed to others when it holds a user's logs.
        const mode_t mode = geteuid() == 0 ? 0755 : 0700;
        if (!QDir().mkpath(info.path()))
            return "cannot make " + info.path();
        if (mkdir(QFile::encodeName(folder).constData(), mode) != 0 && errno != EEXIST)
            return "cannot make " + folder + ": " + SystemError();
    }
    struct stat st {};
    if (lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return folder + ": " + SystemError();
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder (a link is not taken)";
    if (st.st_uid != geteuid())
        return folder + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return folder + " may be changed by other users";
    return QString();
}

QString MakeFileFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return QString();
    if (info.exists() || info.isSymLink())
        return folder + " is not a folder";
    if (info.dir().path() != folder) {
        const QString parentProblem = MakeFileFolder(info.dir().path());
        if (!parentProblem.isEmpty())
            return parentProblem;
    }
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0755) != 0)
        return errno == EEXIST && QFileInfo(folder).isDir() ? QString() : SystemError();
    // The umask may have taken more than group and others' write bits.
    return chmod(path.constData(), 0755) == 0 ? QString() : SystemError();
}

QString OpenLogFile(QFile &file, const QString &path, bool append)
{
    const int fd = open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0), 0644);
    if (fd < 0)
        return errno == ELOOP ? path + " is a link" : path + ": " + SystemError();
    struct stat st {};
    QString problem;
    if (fstat(fd, &st) != 0)
        problem = path + ": " + SystemError();
    else if (!S_ISREG(st.st_mode))
        problem = path + " is not a regular file";
    else if (st.st_uid != geteuid())
        problem = path + " belongs to another user";
    else if (!append && ftruncate(fd, 0) != 0)
        problem = path + ": " + SystemError();
    if (!problem.isEmpty()) {
        close(fd);
        return problem;
    }
    if (!file.open(fd, QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::NotOpen),
                   QFileDevice::AutoCloseHandle)) {
        close(fd);
        return path + ": " + file.errorString();
    }
    return QString();
}
