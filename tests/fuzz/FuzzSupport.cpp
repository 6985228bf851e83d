#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
int g_argc = 1;
char g_programName[] = "vx_fuzz";
char *g_argv[] = {g_programName, nullptr};
}  // namespace

void EnsureFuzzApplication()
{
    static std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.reset(new QCoreApplication(g_argc, g_argv));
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

void FuzzCheckFailed(const char *what, const QString &detail)
{
    std::fprintf(stderr, "Fuzz check failed: %s\n  %s\n", what, qPrintable(detail));
    std::abort();
}
