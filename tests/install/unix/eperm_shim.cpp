// Preloaded into a run (LD_PRELOAD), for the tests only: macOS's privacy protection of a folder
// such as ~/Documents, which answers "Operation not permitted" (EPERM) to a program that was not
// allowed in. Every folder in VX_EPERM_UNDER (separated by ":") refuses to be listed, and
// nothing inside it can be opened, made, renamed or removed; the folder itself can be looked at.
// Children inherit the preload, so the shell commands a run starts are refused as well.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The absolute form of a path given relative to dirFd (AT_FDCWD: the working folder).
std::string Absolute(int dirFd, const char *path)
{
    if (path[0] == '/')
        return path;
    char base[4096] = {};
    if (dirFd == AT_FDCWD) {
        if (!getcwd(base, sizeof base - 1))
            return path;
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
        if (readlink(link.c_str(), base, sizeof base - 1) < 0)
            return path;
    }
    return std::string(base) + "/" + path;
}

// Whether the path is a guarded folder (orItself) or lies inside one.
bool Guarded(int dirFd, const char *path, bool orItself)
{
    const char *list = getenv("VX_EPERM_UNDER");
    if (!list || !path)
        return false;
    const std::string target = Absolute(dirFd, path);
    std::string folders = list;
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty()) {
            if (orItself && (target == folder || target == folder + "/"))
                return true;
            if (target.size() > folder.size() + 1 && target.compare(0, folder.size() + 1, folder + "/") == 0)
                return true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

template <typename F>
F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int Refuse()
{
    errno = EPERM;
    return -1;
}

mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

DIR *opendir(const char *path)
{
    if (Guarded(AT_FDCWD, path, true)) {
        errno = EPERM;
        return nullptr;
    }
    return Next<DIR *(*)(const char *)>("opendir")(path);
}

#define VX_OPEN(name)                                                                  \
    int name(const char *path, int flags, ...)                                         \
    {                                                                                  \
        va_list args;                                                                  \
        va_start(args, flags);                                                         \
        const mode_t mode = ModeOf(flags, args);                                       \
        va_end(args);                                                                  \
        if (Guarded(AT_FDCWD, path, (flags & O_DIRECTORY) != 0))                       \
            return Refuse();                                                           \
        return Next<int (*)(const char *, int, ...)>(#name)(path, flags, mode);        \
    }
VX_OPEN(open)
VX_OPEN(open64)

#define VX_OPENAT(name)                                                                \
    int name(int dirFd, const char *path, int flags, ...)                              \
    {                                                                                  \
        va_list args;                                                                  \
        va_start(args, flags);                                                         \
        const mode_t mode = ModeOf(flags, args);                                       \
        va_end(args);                                                                  \
        if (Guarded(dirFd, path, (flags & O_DIRECTORY) != 0))                          \
            return Refuse();                                                           \
        return Next<int (*)(int, const char *, int, ...)>(#name)(dirFd, path, flags, mode); \
    }
VX_OPENAT(openat)
VX_OPENAT(openat64)

int mkdir(const char *path, mode_t mode)
{
    return Guarded(AT_FDCWD, path, false) ? Refuse() : Next<int (*)(const char *, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirFd, const char *path, mode_t mode)
{
    return Guarded(dirFd, path, false) ? Refuse() : Next<int (*)(int, const char *, mode_t)>("mkdirat")(dirFd, path, mode);
}

int unlink(const char *path)
{
    return Guarded(AT_FDCWD, path, false) ? Refuse() : Next<int (*)(const char *)>("unlink")(path);
}

int unlinkat(int dirFd, const char *path, int flags)
{
    return Guarded(dirFd, path, false) ? Refuse() : Next<int (*)(int, const char *, int)>("unlinkat")(dirFd, path, flags);
}

int rmdir(const char *path)
{
    return Guarded(AT_FDCWD, path, false) ? Refuse() : Next<int (*)(const char *)>("rmdir")(path);
}

int rename(const char *from, const char *to)
{
    if (Guarded(AT_FDCWD, from, false) || Guarded(AT_FDCWD, to, false))
        return Refuse();
    return Next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromFd, const char *from, int toFd, const char *to)
{
    if (Guarded(fromFd, from, false) || Guarded(toFd, to, false))
        return Refuse();
    return Next<int (*)(int, const char *, int, const char *)>("renameat")(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (Guarded(fromFd, from, false) || Guarded(toFd, to, false))
        return Refuse();
    return Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2")(fromFd, from, toFd, to, flags);
}

int symlink(const char *target, const char *path)
{
    return Guarded(AT_FDCWD, path, false) ? Refuse() : Next<int (*)(const char *, const char *)>("symlink")(target, path);
}

int symlinkat(const char *target, int dirFd, const char *path)
{
    return Guarded(dirFd, path, false) ? Refuse()
                                       : Next<int (*)(const char *, int, const char *)>("symlinkat")(target, dirFd, path);
}

}  // extern "C"
