// Places an unpacked tree of ENTRIES top-level files (default 5000, 100 bytes each) and one
// folder into an install folder that already holds a tenth of them and that folder, with the
// managers' own merge command, and prints how long it took:
//   merge: entries=N seconds=S cpu_seconds=C
// C is the CPU time of the merge's processes (user and system): on a busy machine the wall time
// mostly waits for a processor.
//   bench_merge_once [ENTRIES]
#include "install/unix/CUnixSetupManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {
struct Merge : CUnixSetupManager
{
    using CUnixSetupManager::MergeCommand;
};

bool WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir work(QDir::tempPath() + "/vxbench-merge-XXXXXX");
    const QString stage = work.path() + "/stage";
    const QString inst = work.path() + "/inst";
    if (!QDir().mkpath(stage + "/System") || !QDir().mkpath(inst + "/System"))
        return 1;
    const QByteArray content(100, 'x');
    for (int i = 0; i < entries; ++i)
        if (!WriteFile(QString("%1/entry%2").arg(stage).arg(i), content)
            || (i % 10 == 0 && !WriteFile(QString("%1/entry%2").arg(inst).arg(i), "old")))
            return 1;
    if (!WriteFile(stage + "/System/new", content) || !WriteFile(inst + "/System/old", content))
        return 1;
    QElapsedTimer timer;
    timer.start();
    QProcess sh;
    sh.start("sh", {"-c", Merge::MergeCommand(stage, inst)});
    if (!sh.waitForFinished(-1) || sh.exitCode() != 0 || QDir(inst).count() != uint(entries + 3))
        return 1;
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    const double cpu = children.ru_utime.tv_sec + children.ru_stime.tv_sec
                       + (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    std::printf("merge: entries=%d seconds=%.3f cpu_seconds=%.3f\n", entries, timer.elapsed() / 1000.0, cpu);
    return 0;
}
