#include "TestState.h"

#include "app/Resources.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "ui/Translation.h"

void ResetSharedState()
{
    for (AppInfo &app : g_apps)
        app = AppInfo {app.key, {}, {}, {}, {}};
    g_corvinToolSelected.clear();
    g_serverBaseUrl = ServerBaseUrlFromEnvironment();
    g_logoPath.clear();
    g_logoFileName.clear();
    g_offeredApps.clear();
    g_defaultApps.clear();
    g_offerManuals = g_offerProfiles = g_offerDrivers = true;
    g_offerMidi = false;
    g_showMakerNotice = true;
    g_baseColor = QColor(75, 75, 75);
    g_textColor = QColor(255, 255, 255);
    g_buttonColor = QColor(192, 81, 0);
    g_barColor = QColor(0, 255, 0);
    g_installSoftware = true;
    g_corvinToolOnly = false;
    g_installManuals = g_installProfiles = g_installDrivers = true;
    g_installMidi = false;
    g_driverTimeoutSeconds = DefaultDriverTimeoutSeconds;
    SetLanguage(0);
}

void LoadShippedTranslations()
{
    if (!g_translations[0].isEmpty())
        return;
    InitResources();
    LoadTranslations(":/Setup/Resources/");
}

int BrandRow(const QString &key)
{
    for (int row = 0; row < BrandCount; ++row)
        if (g_brandKeys[row] == key)
            return row;
    return -1;
}
