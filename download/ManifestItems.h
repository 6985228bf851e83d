#pragma once

#include "download/CManifest.h"

#include <QString>

class CDownloadManager;

// The run's items as the start-up's manifest lists them (g_manifest below g_serverBaseUrl).

// The run verifies what it fetches: it took a signed manifest at start-up.
bool Verifying();
// The entry of a URL below the server's base URL; nullptr when not verifying or not listed.
const CManifest::Entry *ListedEntry(const QString &url);
// Tells the downloader what url must bring (nothing in particular when not verifying); false
// when the run verifies and the manifest does not list url: it is not to be fetched at all.
bool ExpectListedContent(CDownloadManager &downloader, const QString &url);
// Why an item the manifest does not list is missing.
QString UnlistedReason();
// What a run without trust keys says once at start-up.
QString UnsignedServerText();
// What a verified run says at its end, with the manifest's serial.
QString VerificationText();
