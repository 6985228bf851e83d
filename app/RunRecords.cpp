#include "app/RunRecords.h"

#include "app/ExitCodes.h"
#include "install/CRunLog.h"
#include "install/CSetupManager.h"

#include <QDir>

#include <cstdio>

namespace {
QString g_reportFile;
}  // namespace

void OpenRunLog(const CSetupManager &manager, const QString &chosenFile)
{
    const QString folder = manager.RunLogFolder();
    const QString path = !chosenFile.isEmpty() ? QDir().absoluteFilePath(chosenFile)
                         : folder.isEmpty()    ? QString()
                                               : folder + "/" + g_brandKey + ".log";
    if (path.isEmpty())
        return;
    const QString problem = g_runLog.Open(path, chosenFile.isEmpty());
    if (!problem.isEmpty())
        std::fprintf(stderr, "No run log: %s\n", qPrintable(problem));
    g_runLog.Write(QString("vxsetup %1 started (brand %2)").arg(VXSETUP_VERSION, g_brandKey));
}

void SetRunReportFile(const QString &path)
{
    g_reportFile = path.isEmpty() ? QString() : QDir().absoluteFilePath(path);
}

void FinishRunRecords(const CSetupManager &manager, int exitCode)
{
    const QString result = ExitCodeWord(exitCode);
    g_runLog.Write(QString("Run ended: exit code %1 (%2)").arg(exitCode).arg(result));
    if (g_reportFile.isEmpty())
        return;
    const QString problem = CRunLog::WriteReport(
        g_reportFile, CRunLog::ReportJson(exitCode, result, manager.m_installDir, manager.ItemRecords(),
                                          manager.InstalledVersions()));
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "No run report: %s\n", qPrintable(problem));
        g_runLog.Write("No run report: " + problem);
    }
}
