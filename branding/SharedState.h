#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// Process-wide values through which the server configuration, the wizard and the installation
// managers exchange the brand settings, the versions and the user's install choices. Everything
// runs on the GUI thread; each value is written in one phase of the run.

struct AppInfo
{
    QString key;               // "Kestrel", ... : brand file, Versions.ini and command line
    QString displayName;       // the brand's name for it; empty = not offered
    QString selectedName;      // the display name while chosen for installation
    QString serverVersion;     // opaque, compared for equality only
    QString installedVersion;
};

constexpr int AppCount = 6;
enum AppRow { Kestrel = 0, Orbis, Orbis2, Quill, Nimbus, Vesper };

extern AppInfo g_apps[AppCount];
extern const QString g_corvinToolName;
extern QString g_corvinToolSelected;

// Brand settings and server values
extern QString g_serverBaseUrl;
extern QString g_logoPath;
extern QStringList g_offeredApps;
extern QStringList g_defaultApps;
extern bool g_offerManuals;
extern bool g_offerProfiles;
extern bool g_offerDrivers;
extern bool g_offerMidi;
extern bool g_showMakerNotice;
extern QColor g_baseColor;
extern QColor g_textColor;
extern QColor g_buttonColor;
extern QColor g_barColor;

// Install choices
extern bool g_installSoftware;
extern bool g_corvinToolOnly;
extern bool g_installManuals;
extern bool g_installProfiles;
extern bool g_installDrivers;
extern bool g_installMidi;
// How long an unattended run waits for a driver installer before it stops it (--driver-timeout).
extern int g_driverTimeoutSeconds;
constexpr int DefaultDriverTimeoutSeconds = 15 * 60;

// The built-in server URL, replaced by the environment variable VXSETUP_SERVER_URL when that is
// set (administrators with a mirror, and the tests); the result always ends with "/".
QString ServerBaseUrlFromEnvironment();
