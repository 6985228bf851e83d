#include "app/RunRecords.h"

#include "app/CToolkitMessages.h"
#include "app/ExitCodes.h"
#include "branding/SharedState.h"
#include "download/ManifestItems.h"
#include "install/CRunLog.h"
#include "install/CRunReport.h"
#include "install/CSetupManager.h"
#include "install/LogFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {
QString g_reportFile;
CRunReport g_runReport;  // its clock starts with the program

QString FolderProblem(const QString &option, const QString &file)
{
    if (file.isEmpty())
        return QString();
    const QString folder = QFileInfo(QDir().absoluteFilePath(file)).absolutePath();
    const QString problem = MakeFileFolder(folder);
    return problem.isEmpty() ? QString() : QString("Cannot make the folder %1 for %2: %3").arg(folder, option, problem);
}

// What every report says of the run, whatever part of it took place.
void NoteRunFacts()
{
    g_runReport.m_server = g_serverBaseUrl;
    g_runReport.m_brand = g_brandKey;
    g_runReport.m_manifestSerial = Verifying() ? g_manifest.Serial() : -1;
}

void WriteRunEnd(int exitCode, const QString &reason)
{
    CToolkitMessages::Flush();
    const QString result = ExitCodeWord(exitCode);
    g_runLog.Write(QString("Run ended: exit code %1 (%2)").arg(exitCode).arg(result));
    if (g_reportFile.isEmpty())
        return;
    NoteRunFacts();
    const QString problem = g_runReport.Write(g_reportFile, {exitCode, result, reason});
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "No run report: %s\n", qPrintable(problem));
        g_runLog.Write("No run report: " + problem);
    }
}
}  // namespace

void SetRunReportFile(const QString &path)
{
    g_reportFile = path.isEmpty() ? QString() : QDir().absoluteFilePath(path);
}

QString MakeRecordFolders(const QString &logFile, const QString &reportFile)
{
    const QString reportProblem = FolderProblem("--report", reportFile);
    if (!reportProblem.isEmpty())
        g_reportFile.clear();
    const QString logProblem = FolderProblem("--log", logFile);
    return logProblem.isEmpty() ? reportProblem : logProblem;
}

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
    CToolkitMessages::Flush();
}

void FinishRunRecords(int exitCode, const QString &reason)
{
    WriteRunEnd(exitCode, reason);
}

void FinishRunRecords(const CSetupManager &manager, int exitCode, const QString &reason)
{
    g_runReport.m_installDir = manager.m_installDir;
    g_runReport.m_items = manager.ItemRecords();
    g_runReport.m_versions = manager.InstalledVersions();
    g_runReport.m_restartRequired = manager.m_restartRequired;
    if (!reason.isEmpty())
        WriteRunEnd(exitCode, reason);
    else if (exitCode > 128 && exitCode != ExitRestartRequired)
        WriteRunEnd(exitCode, QString("interrupted by signal %1").arg(exitCode - 128));
    else
        WriteRunEnd(exitCode, manager.EndReason());
}
