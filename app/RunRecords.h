#pragma once

#include <QString>

class CSetupManager;

// The run log and the run report (see CRunLog, CRunReport) as main and the wizard use them. A
// report is written for every run that read its arguments: also a refused or failed one.

// Where the run report goes (--report); empty: no report.
void SetRunReportFile(const QString &path);
// Makes the folders of the files named with --log and --report where missing. Empty when both
// can be written there; else the one line that says which folder cannot be made and why (no
// report is tried in a folder that cannot be made).
QString MakeRecordFolders(const QString &logFile, const QString &reportFile);
// Opens the run log: the chosen file, or "<brand key>.log" in the platform's log folder. A log
// that cannot be opened gets one line on standard error; the run goes on without it.
void OpenRunLog(const CSetupManager &manager, const QString &chosenFile);
// The end of a run that never had an installation manager (a refused command line, no brand):
// the report with what is known.
void FinishRunRecords(int exitCode, const QString &reason);
// The end of a run (also of a failed start-up, with its reason): its exit code in the log, and
// the report. Without a reason the manager's says why the run failed.
void FinishRunRecords(const CSetupManager &manager, int exitCode, const QString &reason = QString());
