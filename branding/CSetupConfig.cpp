#include "branding/CSetupConfig.h"

#include "branding/SharedState.h"
#include "download/CKeyList.h"
#include "download/ManifestItems.h"
#include "install/CSetupManager.h"
#include "install/ItemCheck.h"
#include "install/LocalOverride.h"
#include "install/WindowsFileName.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

QString g_logoFileName;

namespace {

const int DefaultDeadlineGraceMs = 60000;
const qint64 DefaultDeadlineMinBytesPerSecond = 8 * 1024;

// The manifest's steps come before the first step of a program without keys.
enum StartupStep { ManifestStep = -2, SignatureStep, KeyListStep, BrandFileStep, VersionsStep, LogoStep };

QByteArray ReadAll(const QString &path, qint64 limit)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(limit + 1) : QByteArray();
}

// Calls handle for every line of a UTF-8 text file; a file that cannot be opened changes nothing.
void ForEachLine(const QString &path, const std::function<void(const QString &)> &handle)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        handle(in.readLine());
}

bool SplitKeyValue(const QString &line, QString &key, QString &value)
{
    const int equals = line.indexOf('=');
    if (equals <= 0)
        return false;
    key = line.left(equals);
    value = line.mid(equals + 1);
    return true;
}

int AppRowOf(const QString &key)
{
    for (int i = 0; i < AppCount; ++i)
        if (g_apps[i].key == key)
            return i;
    return -1;
}

void SetColor(QColor &color, const QString &value)
{
    const QStringList parts = value.split(',');
    if (parts.size() == 3)
        color.setRgb(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

void ApplyBrandSetting(const QString &key, const QString &value)
{
    static const QMap<QString, bool *> flags = {{"Manuals", &g_offerManuals},
                                                {"Profiles", &g_offerProfiles},
                                                {"Drivers", &g_offerDrivers},
                                                {"Midi", &g_offerMidi},
                                                {"CopyRight", &g_showMakerNotice}};
    static const QMap<QString, QColor *> colors = {{"BaseColor", &g_baseColor},
                                                   {"TextColor", &g_textColor},
                                                   {"ButtonColor", &g_buttonColor},
                                                   {"BarColor", &g_barColor}};
    const int app = AppRowOf(key);
    if (key == "Logo") {
        g_logoFileName = value;
    } else if (app >= 0 && !value.isEmpty()) {  // "Kestrel=" names nothing: not offered
        // The name becomes a file name (shortcuts, launchers): one that Windows refuses is
        // refused everywhere, so a brand file works the same on every platform.
        const QString problem = WindowsNameProblem(value);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "The brand file's name \"%s\" for %s is not offered: %s\n", qPrintable(value),
                         qPrintable(key), qPrintable(problem));
            return;
        }
        g_apps[app].displayName = value;
        g_offeredApps << value;
    } else if (flags.contains(key)) {
        *flags[key] = value.toInt() == 1;
    } else if (colors.contains(key)) {
        SetColor(*colors[key], value);
    }
}

void ParseVersions(const QString &path, QString AppInfo::*field)
{
    ForEachLine(path, [field](QString line) {
        line.remove(' ');  // spaces only; tabs stay
        QString key, value;
        const int app = SplitKeyValue(line, key, value) ? AppRowOf(key) : -1;
        if (app >= 0)
            g_apps[app].*field = value;
    });
}

}  // namespace

CSetupConfig::CSetupConfig(CSetupManager *manager)
    : m_step(0),
      m_done(false),
      m_ok(false),
      m_manager(manager),
      m_unusableAnswer(false),
      m_deadlineGraceMs(DefaultDeadlineGraceMs),
      m_deadlineMinBytesPerSecond(DefaultDeadlineMinBytesPerSecond),
      m_bytesOfEndedFetches(0),
      m_bytesOfThisFetch(0),
      m_deadlinePassed(false),
      m_pairFetchedAgain(false)
{
    connect(&m_downloader, &CDownloadManager::finished, this, &CSetupConfig::OnDownloadFinished);
    connect(&m_downloader, &CDownloadManager::canceled, this, &CSetupConfig::OnDownloadCanceled);
    connect(&m_downloader, &CDownloadManager::received, this, &CSetupConfig::OnReceived);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &CSetupConfig::CheckDeadline);
}

bool CSetupConfig::ReadLocalState()
{
    m_manager->CreateTempDir();
    if (m_manager->m_tempDir.isEmpty()) {
        Fail("no private temporary folder could be made");
        return false;
    }
    m_manager->LoadInstallLog();
    m_manager->LoadHighWaterMark();
    if (!m_manager->m_previousDir.isEmpty()) {
        m_manager->m_installDir = m_manager->m_previousDir;
        ParseInstalledVersions(m_manager->HostPath(m_manager->m_previousDir + "/Versions.ini"));
    }
    return true;
}

void CSetupConfig::StartWithoutServer()
{
    g_manifest = CManifest();
    g_keyList = CKeyList();
    m_failure.clear();
    m_unusableAnswer = false;
    if (!ReadLocalState())
        return;
    m_ok = true;
    End();
}

void CSetupConfig::Start()
{
    if (!ReadLocalState())
        return;
    g_manifest = CManifest();
    g_keyList = CKeyList();
    // Without trust keys the conversation starts at the brand file, as it always did.
    m_step = g_trustKeys.isEmpty() ? KeyListStep : ManifestStep - 1;
    if (g_trustKeys.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(UnsignedServerText()));
    m_startupClock.start();
    m_deadlineTimer.start(qMax(1, m_deadlineGraceMs / 10));
    const QString temp = m_manager->m_tempDir;
    m_downloader.m_targetDir = temp.endsWith('/') ? temp : temp + "/";
    Step(QString());
}

void CSetupConfig::Step(const QString &path)
{
    ++m_step;
    const QString brandFolder = g_serverBaseUrl + "OEM/" + g_brandKey + "/";
    switch (m_step) {
    case ManifestStep:
        FetchFromServer(g_serverBaseUrl + CManifest::FileName, CManifest::MaxFileSize);
        break;
    case SignatureStep:
        m_manifestPath = path;
        FetchFromServer(g_serverBaseUrl + CManifest::SignatureFileName, CManifest::MaxSignatureSize);
        break;
    case KeyListStep:
        m_signaturePath = path;
        FetchFromServer(g_serverBaseUrl + CKeyList::FileName, CKeyList::MaxFileSize);
        break;
    case BrandFileStep:
        if (!g_trustKeys.isEmpty() && (!TakeKeyList(path) || !TakeManifest(m_manifestPath, m_signaturePath)))
            return;
        FetchOrUseLocal(g_brandKey + ".ini", brandFolder + g_brandKey + ".ini");
        break;
    case VersionsStep:
        if (!UseBrandFile(path))
            return;
        FetchOrUseLocal("Versions.ini", g_serverBaseUrl + "Versions.ini");
        break;
    case LogoStep:
        if (!UseServerVersions(path))
            return;
        // Without a logo name there is no logo to fetch: the wizard shows none. A name with a
        // folder part would reach outside the brand's folder (or the working directory).
        if (IsPlainFileName(g_logoFileName) && WindowsNameProblem(g_logoFileName).isEmpty()) {
            FetchOrUseLocal(g_logoFileName, brandFolder + g_logoFileName);
            break;
        }
        if (!g_logoFileName.isEmpty())
            std::fprintf(stderr, "The logo name \"%s\" is not a plain file name: no logo is shown\n",
                         qPrintable(g_logoFileName));
        Step(QString());
        break;
    default:
        UseLogo(path);
        m_ok = true;
        End();
    }
}

// The manifest and its signature come from the server alone; what they allow is checked with
// them.
void CSetupConfig::FetchFromServer(const QString &url, qint64 sizeLimit)
{
    m_url = url;
    m_downloader.ExpectContent(-1, QByteArray(), sizeLimit);
    m_downloader.m_file = url;
    QTimer::singleShot(0, &m_downloader, SLOT(execute()));
}

void CSetupConfig::FetchOrUseLocal(const QString &localName, const QString &url)
{
    if (!ExpectListedContent(m_downloader, url)) {
        m_url = url;
        Unusable(WantedItem(), UnlistedReason());
        return;
    }
    const QString local =
        TrustedLocalFile(localName, m_manager->m_tempDir, m_manager->LocalFileChecker(), ListedEntry(url));
    m_url = local.isEmpty() ? url : QDir::currentPath() + "/" + localName;  // as the user knows it
    if (!local.isEmpty()) {
        Step(local);
        return;
    }
    m_downloader.m_file = url;
    QTimer::singleShot(0, &m_downloader, SLOT(execute()));
}

// The key list names the keys that may sign the manifest; without one (path empty: the server
// has none) the program's root keys sign it themselves, unless a key list was taken here before.
bool CSetupConfig::TakeKeyList(const QString &path)
{
    if (!m_manager->HighWaterMarkProblem().isEmpty()) {
        Fail(m_manager->HighWaterMarkProblem() + "; no manifest is taken until an administrator repairs or removes it");
        return false;
    }
    const qint64 seen = m_manager->HighWaterMark().KeyListVersion();
    QString reason;
    if (!path.isEmpty())
        reason = g_keyList.Load(ReadAll(path, CKeyList::MaxFileSize), g_trustKeys, g_rootThreshold, seen,
                                 QDateTime::currentDateTimeUtc());
    else if (seen >= 0)
        reason = QString("the server's key list is missing (installations here took its version %1)").arg(seen);
    else if (g_rootThreshold > 1)
        reason = QString("the server's key list is missing (this installer's root keys sign only key lists, %1 "
                         "together)")
                     .arg(g_rootThreshold);
    if (reason.isEmpty())
        return true;
    m_unusableAnswer = true;
    Fail(reason);
    return false;
}

// Everything fetched after the manifest must be listed in it, with its size and SHA-256.
bool CSetupConfig::TakeManifest(const QString &manifestPath, const QString &signaturePath)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray text = ReadAll(manifestPath, CManifest::MaxFileSize);
    QStringList keys = g_trustKeys;
    if (g_keyList.IsLoaded()) {
        const QByteArray keyId = CManifest::KeyIdOf(text);
        const QString problem = keyId.isEmpty() ? QString() : g_keyList.SignerProblem(keyId, now);
        if (!problem.isEmpty()) {
            m_unusableAnswer = true;
            Fail(problem);
            return false;
        }
        keys = g_keyList.SigningKeys(now);
    }
    const QString reason = g_manifest.Load(text, ReadAll(signaturePath, CManifest::MaxSignatureSize), keys, g_channel,
                                           now, m_manager->AcceptedSerial(g_keyList.Revoked()));
    if (reason.isEmpty())
        return true;
    // A publication between the two fetches gives a manifest and a signature of two
    // publications: both are fetched once more.
    if (reason == CManifest::SignatureMismatch && !m_pairFetchedAgain) {
        m_pairFetchedAgain = true;
        std::fprintf(stderr, "The server's manifest does not match its signature; fetching both once more\n");
        m_step = ManifestStep;
        FetchFromServer(g_serverBaseUrl + CManifest::FileName, CManifest::MaxFileSize);
        return false;
    }
    m_unusableAnswer = true;
    Fail(reason);
    return false;
}

bool CSetupConfig::UseBrandFile(const QString &path)
{
    QString reason;
    if (!CheckIniText(path, &reason))
        return Unusable("the brand file", reason);
    ParseBrandFile(path);
    return !g_offeredApps.isEmpty() || Unusable("the brand file", "it offers no application");
}

bool CSetupConfig::UseServerVersions(const QString &path)
{
    QString reason;
    if (!CheckIniText(path, &reason))
        return Unusable("Versions.ini", reason);
    ParseServerVersions(path);
    return true;
}

// A logo that is no image, or too large to decode safely, is left out; the run goes on.
void CSetupConfig::UseLogo(const QString &path)
{
    QString reason;
    if (!path.isEmpty() && !CheckImage(path, &reason)) {
        std::fprintf(stderr, "The logo from %s is not shown: %s\n", qPrintable(m_url), qPrintable(reason));
        g_logoPath.clear();
        return;
    }
    g_logoPath = path;
}

bool CSetupConfig::Unusable(const QString &what, const QString &reason)
{
    m_unusableAnswer = true;
    Fail(QString("%1 from %2 is unusable: %3").arg(what, m_url, reason));
    return false;
}

void CSetupConfig::Fail(const QString &reason)
{
    m_failure = reason;
    End();
}

void CSetupConfig::End()
{
    m_deadlineTimer.stop();
    m_done = true;
    emit ended();
}

QString CSetupConfig::WantedItem() const
{
    static const char *const wanted[] = {"the server's manifest", "the manifest's signature", "the server's key list",
                                         "the brand file", "Versions.ini", "the logo"};
    return wanted[qBound(0, m_step - ManifestStep, int(LogoStep - ManifestStep))];
}

void CSetupConfig::OnReceived(qint64 bytesReceived)
{
    m_bytesOfThisFetch = bytesReceived;
}

void CSetupConfig::CheckDeadline()
{
    const qint64 bytes = m_bytesOfEndedFetches + m_bytesOfThisFetch;
    const qint64 allowedMs = m_deadlineGraceMs + bytes * 1000 / qMax<qint64>(1, m_deadlineMinBytesPerSecond);
    if (m_done || m_downloader.m_ready || m_startupClock.elapsed() <= allowedMs)
        return;
    m_deadlinePassed = true;
    m_downloader.downloadCanceled();
}

void CSetupConfig::OnDownloadFinished()
{
    m_bytesOfEndedFetches += m_bytesOfThisFetch;
    m_bytesOfThisFetch = 0;
    const QString error = m_downloader.m_errorText;
    const bool gone = error.startsWith("HTTP 404") || error.startsWith("HTTP 410");
    if (m_step == KeyListStep && gone) {
        Step(QString());  // a server without a key list
        return;
    }
    if (m_step <= SignatureStep && gone) {
        m_unusableAnswer = true;
        Fail(m_step == ManifestStep ? "the server's manifest is missing"
                                    : "the server's manifest is missing its signature (Manifest.txt.sig)");
        return;
    }
    if (!m_downloader.m_success || !QFile::exists(m_downloader.m_file)) {
        const QString cause = m_downloader.m_errorText.isEmpty() ? QString() : ": " + m_downloader.m_errorText;
        Fail(QString("could not obtain %1 from %2%3").arg(WantedItem(), m_url, cause));
        return;
    }
    Step(m_downloader.m_file);
}

void CSetupConfig::OnDownloadCanceled()
{
    if (m_deadlinePassed) {
        Fail(QString("the file server is too slow: fetching %1 from %2 did not end in time (the start-up "
                     "files brought %3 bytes in %4 s, less than %5 bytes a second after the first %6 s)")
                 .arg(WantedItem(), m_url)
                 .arg(m_bytesOfEndedFetches + m_bytesOfThisFetch)
                 .arg(m_startupClock.elapsed() / 1000)
                 .arg(m_deadlineMinBytesPerSecond)
                 .arg(m_deadlineGraceMs / 1000.0));
        return;
    }
    Fail(QString("fetching %1 from %2 was cancelled").arg(WantedItem(), m_url));
}

void CSetupConfig::ParseBrandFile(const QString &path)
{
    ForEachLine(path, [](const QString &line) {
        QString key, value;
        if (line.startsWith("D:"))
            g_defaultApps << line.mid(2);
        else if (SplitKeyValue(line, key, value))
            ApplyBrandSetting(key, value);
    });
}

void CSetupConfig::ParseServerVersions(const QString &path)
{
    ParseVersions(path, &AppInfo::serverVersion);
}

void CSetupConfig::ParseInstalledVersions(const QString &path)
{
    ParseVersions(path, &AppInfo::installedVersion);
}
