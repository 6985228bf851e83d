#include "common/StandInRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

StandInRun RunOnWindowsStandIn(const QString &program, const QStringList &args, const QString &url,
                               const QString &root, const QString &work)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VXSETUP_SERVER_URL", url);
    env.insert("VXSETUP_PLATFORM", "windows");
    env.insert("VXSETUP_WINDOWS_ROOT", root);
    env.insert("TMPDIR", work + "/tmp");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work + "/cwd");
    process.start(qEnvironmentVariable("VX_BINARY_DIR") + "/" + program, args);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

bool MakeRootTrustingDrivers(const QString &root, const QString &driversZip)
{
    QProcess unzip;
    unzip.start("unzip", {"-p", driversZip, "Drivers/usb dmx drivers.exe"});
    unzip.waitForFinished();
    const QByteArray digest = QCryptographicHash::hash(unzip.readAllStandardOutput(), QCryptographicHash::Sha256);
    QFile trusted(root + "/trusted.txt");
    return QDir().mkpath(root) && trusted.open(QIODevice::WriteOnly) && trusted.write(digest.toHex() + "\n") == 65;
}
