#include "install/CSetupManager.h"

#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "ui/Translation.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

QString g_brandKey;
QString g_brandName;
QString g_brandCfgFile;
QString g_setupBaseName;

namespace {
QString FileNameOf(const QString &pathOrUrl)
{
    return pathOrUrl.mid(pathOrUrl.lastIndexOf('/') + 1);
}
}  // namespace

QString PackageBaseName(const QString &pathOrUrl)
{
    const QString name = FileNameOf(pathOrUrl);
    return name.left(name.indexOf('.'));
}

CSetupManager::CSetupManager()
    : m_index(-1),
      m_consoleMode(false),
      m_retried(false),
      m_ownerWidget(nullptr),
      m_result(NotRun)
{
    m_tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/VxSetupTemp";
    g_brandKey = g_brandKeys[g_brandIndex];
    g_brandName = g_brandKey;
    g_brandCfgFile = g_brandKey + ".cfg";
    g_setupBaseName = g_brandTag;
    g_brandName[0] = g_brandName[0].toUpper();
    connect(&m_downloader, &CDownloadManager::finished, this, &CSetupManager::OnDownloadFinished);
    connect(&m_downloader, &CDownloadManager::canceled, this, &CSetupManager::OnDownloadCanceled);
}

CSetupManager::~CSetupManager() = default;

void CSetupManager::SetInstallDir(const QString &path)
{
    m_installDir = path;
}

QString CSetupManager::GetInstallDirName() const
{
    return m_installDir.mid(m_installDir.lastIndexOf('/') + 1);
}

QString CSetupManager::GetInstallDirParent() const
{
    const int slash = m_installDir.lastIndexOf('/');
    return slash < 0 ? m_installDir : m_installDir.left(slash);
}

void CSetupManager::StartInstall(bool consoleMode)
{
    m_index = 0;
    m_consoleMode = consoleMode;
    m_result = NotRun;
    CleanPrevious();
    SaveInstallLog();
    CreateTempDir();
    m_downloader.m_targetDir = m_tempDir.endsWith('/') ? m_tempDir : m_tempDir + "/";
    m_queue.clear();
    m_missing.clear();
    if (g_installSoftware) {
        if (!g_corvinToolOnly)
            m_queue << g_serverBaseUrl + "Common.zip";
        m_queue << g_serverBaseUrl + "Firmwares.zip" << g_serverBaseUrl + "Firmwares.ini"
                << g_serverBaseUrl + "OEM/" + g_brandKey + "/" + g_brandCfgFile;
    }
    if (g_installManuals)
        m_queue << g_serverBaseUrl + "Manuals.zip";
    if (g_installProfiles)
        m_queue << g_serverBaseUrl + "Profiles.zip";
}

void CSetupManager::BeginDownloads()
{
    // A custom run with nothing chosen has nothing to fetch: it is done at once.
    if (m_queue.isEmpty())
        FinishInstall(true);
    else
        DownloadItem(m_queue.first());
}

void CSetupManager::DownloadItem(const QString &url)
{
    const QString name = FileNameOf(url);
    const QString local = QDir::currentPath() + "/" + name;
    if (QFile::exists(local)) {
        // A package placed in the working directory is used instead of a download.
        InstallFetchedFile(local);
        Advance();
        return;
    }
    m_retried = false;
    emit message(GetTranslation(739) + " " + PackageBaseName(url));
    ScheduleDownload(url);
}

void CSetupManager::ScheduleDownload(const QString &url)
{
    m_downloader.m_file = url;
    QTimer::singleShot(0, &m_downloader, SLOT(execute()));
}

void CSetupManager::InstallFetchedFile(const QString &file)
{
    const QString dst = m_installDir + "/" + FileNameOf(file);
    CopyPackage(file, dst);
    if (dst.endsWith(".zip"))
        Uncompress(dst);
}

void CSetupManager::Advance()
{
    ++m_index;
    if (m_index < m_queue.size())
        DownloadItem(m_queue[m_index]);
    else
        FinishInstall(true);
}

void CSetupManager::OnDownloadFinished()
{
    const QString file = m_downloader.m_file;
    if (m_downloader.m_success && QFile::exists(file)) {
        InstallFetchedFile(file);
        Advance();
    } else if (!m_retried) {
        m_retried = true;
        ScheduleDownload(m_queue[m_index]);
    } else {
        m_missing << FileNameOf(file);
        Advance();
    }
}

void CSetupManager::OnDownloadCanceled()
{
    FinishInstall(false);
}

void CSetupManager::FinishInstall(bool success)
{
    if (g_installSoftware && !g_corvinToolOnly) {
        WriteLocalVersions(m_tempDir + "/Versions.ini");
        MovePath(m_tempDir + "/Versions.ini", m_installDir + "/Versions.ini");
    }
    RemoveTempDir();
    if (success)
        EndWithMessage(ClosingText(), m_missing.isEmpty() ? Succeeded : MissingFiles);
    else
        EndWithMessage(GetTranslation(738), Failed);
}

QString CSetupManager::ClosingText() const
{
    QString text = GetTranslation(737) + QString(" ( %1 ).").arg(m_installDir);
    if (!m_missing.isEmpty()) {
        text += "\n\nWARNING - Missing files :\n";
        for (const QString &name : m_missing)
            text += "\n" + name;
    }
    return text;
}

void CSetupManager::EndWithMessage(const QString &text, RunResult result)
{
    m_result = result;
    if (m_consoleMode) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    } else {
        emit message(text);
    }
    emit done();
}

void CSetupManager::WriteLocalVersions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (int i = 0; i < AppCount; ++i) {
        const AppInfo &app = g_apps[i];
        out << (i ? "\n" : "") << app.key << "="
            << (app.selectedName.isEmpty() ? app.installedVersion : app.serverVersion);
    }
}

void CSetupManager::Uninstall()
{
    g_installSoftware = true;
    g_corvinToolOnly = false;
    g_installManuals = true;
    g_installProfiles = true;
    g_installDrivers = true;
    if (!m_previousDir.isEmpty())
        m_installDir = m_previousDir;
    CleanPrevious();
}

void CSetupManager::CreateTempDir()
{
    if (!QDir(m_tempDir).exists())
        QDir().mkdir(m_tempDir);
}

void CSetupManager::RemoveTempDir()
{
    QDir dir(m_tempDir);
    if (dir.exists())
        dir.removeRecursively();
}

void CSetupManager::CopyPackage(const QString &from, const QString &to)
{
    QFile::copy(from, to);
}

void CSetupManager::Uncompress(const QString &) {}
void CSetupManager::MakeDir(const QString &) {}
void CSetupManager::RemoveDir(const QString &) {}
void CSetupManager::MovePath(const QString &, const QString &) {}
void CSetupManager::LoadInstallLog() {}
void CSetupManager::SaveInstallLog() {}
void CSetupManager::CleanPrevious() {}
void CSetupManager::RunPostInstall() {}
void CSetupManager::InstallDrivers() {}
