// One extraction through CZipHelper in UnixTree mode, as the Linux installer makes it.
//   bench_extract_once ARCHIVE DIR   prints: seconds peak_rss_kib
#include "install/CZipHelper.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract_once ARCHIVE DIR\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    QString error;
    const bool ok = CZipHelper().ExtractArchive(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                                CZipHelper::UnixTree, &error);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!ok) {
        std::fprintf(stderr, "bench_extract_once: %s\n", qPrintable(error));
        return 1;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}
