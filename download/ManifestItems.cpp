#include "download/ManifestItems.h"

#include "branding/SharedState.h"
#include "download/CDownloadManager.h"

bool Verifying()
{
    return g_manifest.IsLoaded();
}

const CManifest::Entry *ListedEntry(const QString &url)
{
    return g_manifest.Find(g_serverBaseUrl, url);
}

bool ExpectListedContent(CDownloadManager &downloader, const QString &url)
{
    const CManifest::Entry *entry = ListedEntry(url);
    if (entry)
        downloader.ExpectContent(entry->size, entry->sha256);
    else
        downloader.ExpectContent(-1, QByteArray());
    return entry || !Verifying();
}

QString UnlistedReason()
{
    return "not listed in the server's manifest";
}

QString UnsignedServerText()
{
    return "Unsigned server: nothing fetched is verified (this installer was built without trust keys)";
}

QString VerificationText()
{
    return QString("Verified: every item installed matched the server's signed manifest (serial %1)")
        .arg(g_manifest.Serial());
}
