#pragma once

#include <QString>

class CSetupManager;

// The run log and the run report (see CRunLog) as main and the wizard use them.

// Opens the run log: the chosen file, or "<brand key>.log" in the platform's log folder. A log
// that cannot be opened gets one line on standard error; the run goes on without it.
void OpenRunLog(const CSetupManager &manager, const QString &chosenFile);
// Where the run report goes (--report); empty: no report.
void SetRunReportFile(const QString &path);
// The end of a run (also of a failed start-up): its exit code in the log, and the report.
void FinishRunRecords(const CSetupManager &manager, int exitCode);
