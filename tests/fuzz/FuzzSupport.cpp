#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
int g_argc = 1;
char g_programName[] = "vx_fuzz";
char *g_argv[] = {g_programName, nullptr};
}  // namespace

// Made once and never deleted: it must outlive every static object a harness keeps, and the
// process ends without it being torn down.
void EnsureFuzzApplication()
{
    static QCoreApplication *const app = new QCoreApplication(g_argc, g_argv);
    Q_UNUSED(app)
}

QString FuzzWorkDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        FuzzCheckFailed("a private work folder", dir.errorString());
    return dir.path();
}

bool WriteFuzzFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// On standard output: scripts/fuzz closes the harnesses' standard error, where the code under
// test says much for each input.
void FuzzCheckFailed(const char *what, const QString &detail)
{
    std::printf("Fuzz check failed: %s\n  %s\n", what, qPrintable(detail));
    std::fflush(stdout);
    std::abort();
}
