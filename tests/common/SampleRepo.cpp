#include "SampleRepo.h"

#include <QProcess>
#include <QProcessEnvironment>

bool WriteSampleRepo(const QString &dir, int payloadMib)
{
    const QString binary = qEnvironmentVariable("VX_BINARY_DIR");
    QProcess tool;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(env);
    tool.start(binary + "/tools/sample_repo",
               {dir, "--setup", binary + "/setup_win_solvane", "--payload-mib", QString::number(payloadMib)});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return false;
    return QProcess::execute("chmod", {"-R", "a+rX", dir}) == 0;
}
