// A case-insensitive, case-preserving view of a folder, as a macOS volume behaves (APFS and
// HFS+ by default), for the tests only: this kernel has neither vfat nor ext4 casefolding.
//   vx_casefold BACKING_DIR MOUNTPOINT OWNER_PID
// Mounts, then returns once the mount stands. The file system keeps running in the background
// until it is unmounted, or until the process OWNER_PID ends (a test that crashed): then it
// unmounts itself. Needs root (/dev/fuse); others may use the mount.
//
// A name finds an entry whatever its case and its Unicode normalisation, as on APFS: "É" finds
// "é", and the composed (NFC) and decomposed (NFD) spellings of "é" are one name (the exact
// spelling wins when two entries differ only so); a new entry keeps the spelling it was given;
// a rename onto the same entry in another spelling changes the entry's spelling, as on macOS. Nothing is cached by the
// kernel (entry, attribute and negative-lookup timeouts 0), so every lookup is asked anew.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_backing;
std::string g_mountPoint;
int g_ownerPidFd = -1;

struct Resolved
{
    std::string parent;  // the backing folder that holds (or would hold) the entry
    std::string name;    // its name there: the stored spelling, or the given one when new
    bool exists = false;
    std::string Path() const { return parent + "/" + name; }
};

// What two spellings of one name have in common: Unicode case folding of the decomposed form.
QString FoldedName(const char *name)
{
    return QString::fromUtf8(name).normalized(QString::NormalizationForm_D).toCaseFolded().normalized(
        QString::NormalizationForm_D);
}

// The stored spelling of NAME in the backing folder DIR; empty when there is none.
std::string FindEntry(const std::string &dir, const std::string &name)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return std::string();
    const QString folded = FoldedName(name.c_str());
    std::string found;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
        if (found.empty() && FoldedName(e->d_name) == folded)
            found = e->d_name;
    }
    closedir(d);
    return found;
}

// Maps a path of the mount to the backing file system; false when a folder on the way is missing.
bool Resolve(const char *path, Resolved *out)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char *p = path; ; ++p) {
        if (*p == '/' || *p == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    out->parent = g_backing;
    out->name.clear();
    out->exists = true;
    if (parts.empty()) {  // the root itself
        out->parent = g_backing;
        out->name = ".";
        return true;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string stored = FindEntry(out->parent, parts[i]);
        if (i + 1 < parts.size()) {
            if (stored.empty())
                return false;
            out->parent += "/" + stored;
        } else {
            out->exists = !stored.empty();
            out->name = out->exists ? stored : parts[i];
        }
    }
    return true;
}

// Resolves an existing entry; the result of a call is 0 or a negative errno.
int ResolveExisting(const char *path, Resolved *out)
{
    if (!Resolve(path, out) || !out->exists)
        return -ENOENT;
    return 0;
}

int ResolveNew(const char *path, Resolved *out)
{
    if (!Resolve(path, out))
        return -ENOENT;
    return out->exists ? -EEXIST : 0;
}

int Errno(int result)
{
    return result == -1 ? -errno : 0;
}

// What a user makes through the mount is that user's, though this process runs as root.
void GiveToCaller(const std::string &path)
{
    const fuse_context *context = fuse_get_context();
    if (geteuid() == 0 && context)
        (void)lchown(path.c_str(), context->uid, context->gid);
}

void *Init(fuse_conn_info *, fuse_config *config)
{
    config->use_ino = 1;  // "[ a -ef A ]" sees one file
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->hard_remove = 1;  // no .fuse_hidden files in the listings
    // Started here, after the move to the background (a fork keeps no threads).
    std::thread([]() {
        pollfd owner = {g_ownerPidFd, POLLIN, 0};
        while (poll(&owner, 1, -1) == -1 && errno == EINTR) {
        }
        umount2(g_mountPoint.c_str(), MNT_DETACH);
        _exit(0);
    }).detach();
    return nullptr;
}

int GetAttr(const char *path, struct stat *st, fuse_file_info *)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(lstat(r.Path().c_str(), st));
}

int ReadLink(const char *path, char *buffer, size_t size)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    const ssize_t n = readlink(r.Path().c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int ReadDir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    DIR *d = opendir(r.Path().c_str());
    if (!d)
        return -errno;
    while (dirent *e = readdir(d))
        if (fill(buffer, e->d_name, nullptr, 0, fuse_fill_dir_flags(0)))
            break;
    closedir(d);
    return 0;
}

int MakeDir(const char *path, mode_t mode)
{
    Resolved r;
    if (const int e = ResolveNew(path, &r))
        return e;
    if (mkdir(r.Path().c_str(), mode) == -1)
        return -errno;
    GiveToCaller(r.Path());
    return 0;
}

int MakeNode(const char *path, mode_t mode, dev_t device)
{
    Resolved r;
    if (const int e = ResolveNew(path, &r))
        return e;
    if (mknod(r.Path().c_str(), mode, device) == -1)
        return -errno;
    GiveToCaller(r.Path());
    return 0;
}

int Unlink(const char *path)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(unlink(r.Path().c_str()));
}

int RemoveDir(const char *path)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(rmdir(r.Path().c_str()));
}

int SymLink(const char *target, const char *path)
{
    Resolved r;
    if (const int e = ResolveNew(path, &r))
        return e;
    if (symlink(target, r.Path().c_str()) == -1)
        return -errno;
    GiveToCaller(r.Path());
    return 0;
}

int Link(const char *from, const char *to)
{
    Resolved source, target;
    if (const int e = ResolveExisting(from, &source))
        return e;
    if (const int e = ResolveNew(to, &target))
        return e;
    return Errno(link(source.Path().c_str(), target.Path().c_str()));
}

// Onto the same entry in another spelling: the entry takes the new spelling. Onto another
// entry: it is replaced (by the rules of rename(2)) and the result takes the given spelling.
int Rename(const char *from, const char *to, unsigned int flags)
{
    if (flags & ~unsigned(RENAME_NOREPLACE))
        return -EINVAL;
    Resolved source, target;
    if (const int e = ResolveExisting(from, &source))
        return e;
    if (!Resolve(to, &target))
        return -ENOENT;
    std::string given = to;
    given = given.substr(given.find_last_of('/') + 1);
    const std::string wanted = target.parent + "/" + given;
    if (target.exists && target.Path() == source.Path())
        return Errno(rename(source.Path().c_str(), wanted.c_str()));
    if (target.exists && (flags & RENAME_NOREPLACE))
        return -EEXIST;
    if (target.exists) {
        if (rename(source.Path().c_str(), target.Path().c_str()) == -1)
            return -errno;
        return target.name == given ? 0 : Errno(rename(target.Path().c_str(), wanted.c_str()));
    }
    return Errno(rename(source.Path().c_str(), wanted.c_str()));
}

int ChangeMode(const char *path, mode_t mode, fuse_file_info *)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(chmod(r.Path().c_str(), mode));
}

int ChangeOwner(const char *path, uid_t uid, gid_t gid, fuse_file_info *)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(lchown(r.Path().c_str(), uid, gid));
}

int Truncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (fi)
        return Errno(ftruncate(int(fi->fh), size));
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(truncate(r.Path().c_str(), size));
}

int SetTimes(const char *path, const timespec times[2], fuse_file_info *)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    return Errno(utimensat(AT_FDCWD, r.Path().c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char *path, mode_t mode, fuse_file_info *fi)
{
    Resolved r;
    if (!Resolve(path, &r))
        return -ENOENT;
    if (r.exists && (fi->flags & O_EXCL))
        return -EEXIST;
    const int fd = open(r.Path().c_str(), fi->flags | O_CREAT, mode);
    if (fd == -1)
        return -errno;
    if (!r.exists)
        GiveToCaller(r.Path());
    fi->fh = uint64_t(fd);
    return 0;
}

int Open(const char *path, fuse_file_info *fi)
{
    Resolved r;
    if (const int e = ResolveExisting(path, &r))
        return e;
    const int fd = open(r.Path().c_str(), fi->flags & ~O_CREAT);
    if (fd == -1)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int Read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    const ssize_t n = pread(int(fi->fh), buffer, size, offset);
    return n == -1 ? -errno : int(n);
}

int Write(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    const ssize_t n = pwrite(int(fi->fh), buffer, size, offset);
    return n == -1 ? -errno : int(n);
}

int Release(const char *, fuse_file_info *fi)
{
    close(int(fi->fh));
    return 0;
}

int Sync(const char *, int, fuse_file_info *fi)
{
    return Errno(fsync(int(fi->fh)));
}

int StatFs(const char *, struct statvfs *st)
{
    return Errno(statvfs(g_backing.c_str(), st));
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BACKING_DIR MOUNTPOINT OWNER_PID\n", argv[0]);
        return 2;
    }
    char backing[PATH_MAX], mountPoint[PATH_MAX];
    if (!realpath(argv[1], backing) || !realpath(argv[2], mountPoint)) {
        std::perror("realpath");
        return 2;
    }
    g_backing = backing;  // absolute: the background process works from "/"
    g_mountPoint = mountPoint;
    g_ownerPidFd = int(syscall(SYS_pidfd_open, pid_t(std::atoi(argv[3])), 0));
    if (g_ownerPidFd == -1) {
        std::perror("pidfd_open");
        return 2;
    }

    fuse_operations operations = {};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.mknod = MakeNode;
    operations.mkdir = MakeDir;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDir;
    operations.symlink = SymLink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Sync;
    operations.readdir = ReadDir;
    operations.init = Init;
    operations.create = Create;
    operations.utimens = SetTimes;

    std::string options = "-oallow_other,default_permissions,fsname=vxcasefold";
    std::vector<char *> args = {argv[0], mountPoint, &options[0]};
    return fuse_main(int(args.size()), args.data(), &operations, nullptr);
}
