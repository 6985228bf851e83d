// One download through CDownloadManager, as the installer makes it.
//   bench_download_once URL DIR   prints: seconds peak_rss_kib (this process's VmHWM)
#include "download/CDownloadManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download_once URL DIR\n");
        return 2;
    }
    CDownloadManager downloader;
    downloader.m_file = QString::fromLocal8Bit(argv[1]);
    downloader.m_targetDir = QString::fromLocal8Bit(argv[2]) + "/";
    QElapsedTimer clock;
    QObject::connect(&downloader, &CDownloadManager::finished, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, [&]() {
        clock.start();
        downloader.execute();
    });
    app.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    rusage usage {};  // ru_maxrss of RUSAGE_SELF is VmHWM: this process only, no children
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    return downloader.m_success ? 0 : 1;
}
