#include "branding/SharedState.h"

#include <QtGlobal>

#ifndef VXSETUP_DEFAULT_SERVER_URL
#define VXSETUP_DEFAULT_SERVER_URL "http://127.0.0.1:8787/Setup_install/"
#endif

AppInfo g_apps[AppCount] = {
    {"Kestrel", {}, {}, {}, {}}, {"Orbis", {}, {}, {}, {}},  {"Orbis2", {}, {}, {}, {}},
    {"Quill", {}, {}, {}, {}},   {"Nimbus", {}, {}, {}, {}}, {"Vesper", {}, {}, {}, {}},
};
const QString g_corvinToolName = QStringLiteral("Corvin Tool");
QString g_corvinToolSelected;

QString g_serverBaseUrl = ServerBaseUrlFromEnvironment();
QString g_logoPath;
QStringList g_offeredApps;
QStringList g_defaultApps;
bool g_offerManuals = true;
bool g_offerProfiles = true;
bool g_offerDrivers = true;
bool g_offerMidi = false;
bool g_showMakerNotice = true;
QColor g_baseColor(75, 75, 75);
QColor g_textColor(255, 255, 255);
QColor g_buttonColor(192, 81, 0);
QColor g_barColor(0, 255, 0);

bool g_installSoftware = true;
bool g_corvinToolOnly = false;
// The component choices start from the built-in offer defaults, before any brand file is read.
bool g_installManuals = true;
bool g_installProfiles = true;
bool g_installDrivers = true;
bool g_installMidi = false;
int g_driverTimeoutSeconds = DefaultDriverTimeoutSeconds;

QString ServerBaseUrlFromEnvironment()
{
    QString url = qEnvironmentVariable("VXSETUP_SERVER_URL");
    if (url.isEmpty())
        url = QStringLiteral(VXSETUP_DEFAULT_SERVER_URL);
    if (!url.endsWith('/'))
        url += '/';
    return url;
}
