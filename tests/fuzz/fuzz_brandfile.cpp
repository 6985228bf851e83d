// The brand file and Versions.ini as the start-up reads them (beside the program, so nothing is
// fetched), the installed Versions.ini too. Input: the brand file, then after the first NUL
// byte (if any) the version list. A successful start-up offers only applications that have a
// name, and says which when asked for one it does not offer.
#include "FuzzSupport.h"
#include "common/TestState.h"

#include "app/Startup.h"
#include "branding/Brands.h"
#include "branding/CSetupConfig.h"
#include "branding/SharedState.h"
#include "install/CSetupManager.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// The previous installation is the work folder's "previous" folder, with its own Versions.ini.
class CFuzzManager : public CSetupManager
{
public:
    void LoadInstallLog() override { m_previousDir = FuzzWorkDir() + "/previous"; }
};

// An application named twice is offered under its later name; the earlier one stays in the
// list and places nothing.
void CheckOffer()
{
    FUZZ_CHECK(!g_offeredApps.isEmpty(), "a start-up that succeeds offers something");
    FUZZ_CHECK(!g_offeredApps.contains(QString()), "offered: \"" + g_offeredApps.join("\", \"") + "\"");
    bool named = false;
    for (const AppInfo &app : g_apps)
        named = named || !app.displayName.isEmpty();
    FUZZ_CHECK(named, "offered: \"" + g_offeredApps.join("\", \"") + "\"");
    const QString refusal = UnofferedApplications({"Nothing"});
    FUZZ_CHECK(!refusal.endsWith("it offers: "), refusal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureFuzzApplication();
    const QString work = FuzzWorkDir();
    static const bool ready = [work] {
        qputenv("TMPDIR", QFile::encodeName(work + "/tmp"));
        return QDir().mkpath(work + "/cwd") && QDir().mkpath(work + "/tmp") && QDir().mkpath(work + "/previous");
    }();
    // The start-up reads the files beside the program from the working directory; the fuzzer
    // reads its inputs by paths that may be relative to its own.
    const QString fuzzerDir = QDir::currentPath();
    FUZZ_CHECK(ready && QDir::setCurrent(work + "/cwd"), work);
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    const QByteArray brand = split < 0 ? input : input.left(split);
    const QByteArray versions = split < 0 ? QByteArray() : input.mid(split + 1);

    ResetSharedState();
    SetBrand(1);
    // Whatever the brand file names as its logo is looked for where nothing can be fetched.
    g_serverBaseUrl = "file://" + work + "/no-server/";
    FUZZ_CHECK(WriteFuzzFile(g_brandKey + ".ini", brand) && WriteFuzzFile("Versions.ini", versions)
                   && WriteFuzzFile(work + "/previous/Versions.ini", versions),
               work);
    CFuzzManager manager;
    CSetupConfig config(&manager);
    config.Start();
    while (!config.m_done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (config.m_ok)
        CheckOffer();
    else
        FUZZ_CHECK(!config.m_failure.isEmpty(), "a failed start-up says why");
    manager.RemoveTempDir();
    QDir::setCurrent(fuzzerDir);
    return 0;
}
