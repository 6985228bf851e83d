#include "install/LocalOverride.h"

#include "download/CSha256Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

void Say(const char *format, const QString &path, const char *reason = "")
{
    std::fprintf(stderr, format, qPrintable(path), reason);
}

#ifdef Q_OS_UNIX
// Owned by this user or by root, and no one else may change it.
const char *Untrusted(const struct stat &st)
{
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "others may change it";
    return nullptr;
}

// The working folder is taken as it is open ("."), not by its path, which another user who can
// rename a folder above it could point elsewhere.
int OpenTrusted(const QString &name, const char **refusal)
{
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (folder < 0 || fstat(folder, &st) != 0 || (*refusal = Untrusted(st))) {
        if (folder >= 0)
            close(folder);
        return -1;
    }
    const int file = openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    close(folder);
    if (file < 0) {
        *refusal = errno == ELOOP ? "it is a link" : "it cannot be opened";
        return -1;
    }
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || (*refusal = Untrusted(st))) {
        if (!*refusal)
            *refusal = "it is not a regular file";
        close(file);
        return -1;
    }
    return file;
}
#endif

}  // namespace

bool IsPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

QString TrustedLocalFile(const QString &name, const QString &copyDir, const LocalFileCheck &check,
                         const CManifest::Entry *expected)
{
    const QString path = QDir::currentPath() + "/" + name;
    if (!IsPlainFileName(name) || copyDir.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return QString();
    QFile source;
#ifdef Q_OS_UNIX
    const char *refusal = nullptr;
    const int fd = OpenTrusted(name, &refusal);
    if (fd < 0 || !source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        Say("Ignoring the local file %s (%s); downloading it instead\n", path, refusal ? refusal : "cannot be read");
        return QString();
    }
#else
    source.setFileName(path);
    if (!source.open(QIODevice::ReadOnly)) {
        Say("Ignoring the local file %s (%s); downloading it instead\n", path, "cannot be read");
        return QString();
    }
#endif
    const QString layerRefusal = check ? check(QDir::currentPath(), path) : QString();
    if (!layerRefusal.isEmpty()) {
        Say("Ignoring the local file %s (%s); downloading it instead\n", path, qPrintable(layerRefusal));
        return QString();
    }
    const QString copy = copyDir + "/" + name;
    QFile::remove(copy);
    QFile target(copy);
    bool copied = target.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    CSha256Stream hash;
    qint64 size = 0;
    while (copied && !source.atEnd()) {
        const QByteArray piece = source.read(1 << 20);
        copied = target.write(piece) == piece.size();
        hash.Add(piece.constData(), piece.size());
        size += piece.size();
    }
    if (!copied || !target.flush() || source.error() != QFileDevice::NoError) {
        Say("Cannot copy the local file %s (%s); downloading it instead\n", path, "read or write failed");
        target.remove();
        return QString();
    }
    if (expected && (size != expected->size || hash.HexDigest() != expected->sha256)) {
        Say("Ignoring the local file %s (%s); downloading it instead\n", path, "it differs from the server's manifest");
        target.remove();
        return QString();
    }
    Say("Using the local file %s instead of downloading it\n", path);
    return copy;
}
