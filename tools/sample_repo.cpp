// Writes a complete sample file server tree OUTDIR/Setup_install/ for tests, benchmarks and
// scripts/run: Versions.ini, every brand's folder (brand file, logo, icons, Apple icons, ".cfg"
// file), the common packages, the Linux, the macOS and the Windows packages. The output is the
// same on every run, but for the expiry in the manifest that --sign writes (serial 1) with the
// key file given (the repository's test key for the tests and scripts/run).
//   sample_repo OUTDIR --setup PROGRAM [--payload-mib N] [--sign KEYFILE]
#include "branding/Brands.h"
#include "branding/SharedState.h"
#include "tools/CTreeSigner.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextStream>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdio>

namespace {

struct Entry
{
    QString name;
    QByteArray content;
    bool executable = false;
    bool stored = false;  // incompressible payload: no deflate
};

const QDateTime FixedTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
const int SignedForDays = 30;
const qint64 SampleSerial = 1;
const QString Versions = "Kestrel=3.2\nOrbis=1.0\nOrbis2=2.4.1\nQuill=1.7\nNimbus=2.0\nVesper=5.3\n";

bool Fail(const QString &text)
{
    std::fprintf(stderr, "sample_repo: %s\n", qPrintable(text));
    return false;
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return Fail("cannot write " + path);
    return true;
}

bool WriteZip(const QString &path, const QList<Entry> &entries)
{
    QDir().mkpath(QFileInfo(path).path());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return Fail("cannot create " + path);
    for (const Entry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        info.dateTime = FixedTime;
        auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                           | QFileDevice::ReadOther;
        if (entry.executable)
            permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        info.setPermissions(permissions);
        QuaZipFile file(&zip);
        const int method = entry.stored ? 0 : Z_DEFLATED;
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, method, entry.stored ? 0 : 6)
            || file.write(entry.content) != entry.content.size())
            return Fail("cannot add " + entry.name + " to " + path);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0 || Fail("cannot finish " + path);
}

// A small program that stands in for an application: it says who it is and where it runs.
QByteArray StandIn(const QString &name)
{
    return QString("#!/bin/sh\necho \"%1 stand-in running from $(dirname \"$0\")\"\n").arg(name).toUtf8();
}

QByteArray Png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray Logo(const QString &brandName, const QColor &accent)
{
    QImage image(220, 220, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(30, 10, 160, 160));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QRectF(75, 55, 70, 70));
    p.setPen(Qt::white);
    QFont font("DejaVu Sans", 20, QFont::Bold);
    p.setFont(font);
    p.drawText(QRectF(0, 175, 220, 40), Qt::AlignCenter, brandName);
    return Png(image);
}

QImage AppIconImage(const QString &letter, const QColor &accent, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(accent);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(side / 24.0, side / 24.0, side * 22 / 24.0, side * 22 / 24.0), side / 5.0, side / 5.0);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", side * 5 / 12, QFont::Bold));
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, letter);
    return image;
}

QByteArray AppIcon(const QString &letter, const QColor &accent)
{
    return Png(AppIconImage(letter, accent, 48));
}

QByteArray BigEndian32(quint32 value)
{
    return QByteArray(1, char(value >> 24)) + char(value >> 16 & 0xff) + char(value >> 8 & 0xff) + char(value & 0xff);
}

// An Apple icon file with one entry: the 128 x 128 picture ("ic07") as PNG.
QByteArray AppleIcon(const QString &letter, const QColor &accent)
{
    const QByteArray png = Png(AppIconImage(letter, accent, 128));
    const QByteArray entry = "ic07" + BigEndian32(quint32(8 + png.size())) + png;
    return "icns" + BigEndian32(quint32(8 + entry.size())) + entry;
}

QString BrandName(const QString &key)
{
    return key.left(1).toUpper() + key.mid(1);
}

// The brands differ on purpose: their own subset and order of applications, their own names,
// default lists, colours, components switched off, MIDI offered, the maker's notice off.
struct BrandShape
{
    QStringList lines;
    QColor accent;
};

BrandShape ShapeOf(int row)
{
    const QString key = g_brandKeys[row];
    const QString brand = BrandName(key);
    QStringList apps;
    for (const AppInfo &app : g_apps)
        apps << app.key;
    BrandShape shape {{"Logo=logo.png"}, QColor(192, 81, 0)};
    if (row == 1) {  // the maker's own brand: everything, two defaults, MIDI offered
        for (const QString &app : apps)
            shape.lines << app + "=" + app;
        shape.lines << "D:Kestrel" << "D:Orbis" << "Midi=1";
        return shape;
    }
    if (row == 0) {  // the generic reseller: everything under the maker's names
        for (const QString &app : apps)
            shape.lines << app + "=" + app;
        return shape;
    }
    std::rotate(apps.begin(), apps.begin() + row % 6, apps.end());
    const QStringList offered = apps.mid(0, 6 - row % 3);
    for (const QString &app : offered) {
        const QString names[] = {app, brand + " " + app, app + " Pro", app.toUpper()};
        shape.lines << app + "=" + names[row % 4];
    }
    if (row % 3 == 1)
        shape.lines << "D:" + offered[0] << "D:" + offered[1];
    else if (row % 3 == 2)
        shape.lines << "D:" + offered[0] << "D:Unknown=1";
    if (row % 5 == 2) {
        shape.lines << "BaseColor=40,44,52" << "TextColor=230,230,230" << "ButtonColor=0,120,215"
                    << "BarColor=0,180,255";
        shape.accent = QColor(0, 120, 215);
    } else if (row % 5 == 3) {
        shape.lines << "ButtonColor=150,30,60" << "BarColor=255,160,0";
        shape.accent = QColor(150, 30, 60);
    }
    if (row % 7 == 3)
        shape.lines << "Manuals=0";
    if (row % 7 == 4)
        shape.lines << "Profiles=0";
    if (row % 11 == 5)
        shape.lines << "Drivers=0";
    if (row % 4 == 2)
        shape.lines << "Midi=1";
    if (row % 6 == 5)
        shape.lines << "CopyRight=0";
    return shape;
}

bool WriteBrand(const QString &root, int row)
{
    const QString key = g_brandKeys[row];
    const QString dir = root + "/OEM/" + key + "/";
    const BrandShape shape = ShapeOf(row);
    bool ok = WriteFile(dir + key + ".ini", (shape.lines.join('\n') + "\n").toUtf8())
              && WriteFile(dir + "logo.png", Logo(BrandName(key), shape.accent))
              && WriteFile(dir + key + ".cfg", g_brandPhrases[row].toUtf8().toHex() + "\n");
    for (const QString app : {"Kestrel", "Orbis", "Orbis2", "Quill", "Nimbus"})
        ok = ok && WriteFile(dir + app + ".ico", AppIcon(app.left(1), shape.accent))
             && WriteFile(dir + app + ".icns", AppleIcon(app.left(1), shape.accent));
    return ok;
}

QByteArray Payload(qint64 bytes, quint32 seed)
{
    QByteArray data(int(bytes), Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), int(bytes / 4));
    return data;
}

// An application bundle NAME.app with its program in Contents/MacOS and a resource; Vesper,
// the device configuration tool and the installer bring their own Info.plist.
QList<Entry> Bundle(const QString &name, const QByteArray &program, bool withInfoPlist)
{
    const QString contents = name + ".app/Contents/";
    QList<Entry> entries = {{contents + "MacOS/" + name, program, true},
                            {contents + "Resources/strings.txt", name.toUtf8() + " strings\n"}};
    if (withInfoPlist)
        entries << Entry{contents + "Info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                                  "<dict><key>CFBundleExecutable</key><string>"
                                                      + name.toUtf8() + "</string></dict></plist>\n"};
    return entries;
}

bool WriteMacPackages(const QString &mac, const QByteArray &setupProgram)
{
    QList<Entry> vesper = Bundle("Vesper", StandIn("Vesper"), true);
    vesper << Entry{"Vesper.app/Contents/Resources/Vesper.icns", "own icon\n"};
    const QList<Entry> tools = {{"Tools/convert-mac", StandIn("convert-mac"), true}};
    const QList<Entry> misc = {{"libvxlight.dylib", "light library\n"}, {"libvxusb.dylib", "usb library\n"}};
    bool ok = WriteZip(mac + "Tools.zip", tools) && WriteZip(mac + "Misc.zip", misc)
              && WriteZip(mac + "Vesper.zip", vesper)
              && WriteZip(mac + "CorvinTool.zip", Bundle("CorvinTool", StandIn("CorvinTool"), true))
              && WriteZip(mac + "Setup.zip", Bundle("Setup", setupProgram, true));
    for (const QString program : {"Kestrel", "Orbis", "Orbis2", "QUILL", "Nimbus"})
        ok = ok && WriteZip(mac + program + ".zip", Bundle(program, StandIn(program), false));
    return ok;
}

bool WritePackages(const QString &root, const QByteArray &setupProgram, int payloadMib)
{
    // The payload is spread evenly over the six Linux application packages: an installation of
    // every application fetches all of it.
    const qint64 share = qint64(payloadMib) * 1024 * 1024 / 6;
    auto payload = [&](const QString &name, quint32 seed) {
        return share > 0 ? QList<Entry>{{name, Payload(share, seed), false, true}} : QList<Entry>();
    };
    const QString lin = root + "/Lin/";
    bool ok = WriteFile(root + "/Versions.ini", Versions.toUtf8())
              && WriteFile(root + "/Firmwares.ini", "[Firmwares]\nInterface=1.4\nNode=2.1\n")
              && WriteZip(root + "/Common.zip", QList<Entry>{{"Fixtures.aeb", "fixture library\n"},
                                                            {"Effects.eff", "effect library\n"},
                                                            {"ReleaseNotes.txt", "release notes\n"},
                                                            {"System/engine.dat", "engine\n"},
                                                            {"Tools/convert.dat", "converter\n"}})
              && WriteZip(root + "/Firmwares.zip", {{"Firmwares/interface-1.4.bin", "firmware\n"}})
              && WriteZip(root + "/Manuals.zip", {{"Manuals/Kestrel.txt", "Kestrel manual\n"},
                                                  {"Manuals/Vesper.txt", "Vesper manual\n"}})
              && WriteZip(root + "/Profiles.zip", {{"Profiles/generic.vxp", "generic profile\n"}})
              && WriteZip(lin + "Qt.zip", {{"Qt/5.14.2/gcc_64/lib/libQt5Core.so.5", "runtime\n"},
                                           {"Qt/5.14.2/gcc_64/lib/libQt5Gui.so.5", "runtime\n"}})
              && WriteZip(lin + "Vesper_Data.zip", {{"Vesper_Data/scene.dat", "scene\n"}})
              && WriteZip(lin + "Setup.zip", {{"Setup", setupProgram, true}})
              && WriteZip(lin + "Drivers.zip", {{"libftd2xx.so.1.3.6", "ftdi driver\n"},
                                                {"libusb-0.1.so.4.4.4", "usb driver\n"}});
    const QStringList programs = {"Kestrel", "Orbis", "Orbis2", "QUILL", "Nimbus", "Vesper"};
    for (int i = 0; i < programs.size(); ++i)
        ok = ok && WriteZip(lin + programs[i] + ".zip", QList<Entry>{{programs[i], StandIn(programs[i]), true}}
                                                           + payload(programs[i] + "_payload.bin", quint32(i + 1)));
    return ok && WriteMacPackages(root + "/Mac/", setupProgram);
}

// A Windows program's place holder: only its name and place matter to the installer.
QByteArray WindowsStandIn(const QString &name)
{
    return "MZ " + name.toUtf8() + " stand-in for Windows\n";
}

// The "Win/" tree: the runtime, the applications under their Windows names, the setup program
// and the two driver installers.
bool WriteWindowsPackages(const QString &root)
{
    const QString win = root + "/Win/";
    bool ok = WriteZip(win + "Qt.zip", {{"Qt/Qt5Core.dll", "runtime\n"}, {"Qt/platforms/qwindows.dll", "runtime\n"}})
              && WriteZip(win + "Misc.zip", {{"msvcp140.dll", "runtime\n"}, {"vcruntime140.dll", "runtime\n"},
                                             {"System/d3dcompiler_47.dll", "runtime\n"}})
              && WriteZip(win + "Vesper_Data.zip", {{"Vesper_Data/scene.dat", "scene\n"}})
              && WriteZip(win + "Setup.zip", {{"Setup.exe", WindowsStandIn("Setup")}})
              && WriteZip(win + "Drivers.zip", {{"Drivers/usb dmx drivers.exe", WindowsStandIn("usb dmx drivers")}})
              && WriteZip(win + "loopMIDISetup.zip", {{"loopMIDISetup.exe", WindowsStandIn("loopMIDISetup")}});
    const QList<QPair<QString, QString>> programs = {
        {"Kestrel.zip", "Kestrel.exe"}, {"Orbis.zip", "Orbis.exe"},     {"Orbis2.zip", "Orbis2.exe"},
        {"QUILL.zip", "QUILL.exe"},     {"Nimbus.zip", "Nimbus 2.exe"}, {"Vesper.zip", "Vesper.exe"},
        {"CorvinTool.zip", "CorvinTool.exe"},
    };
    for (const auto &program : programs)
        ok = ok && WriteZip(win + program.first, {{program.second, WindowsStandIn(program.second)}});
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int setupAt = args.indexOf("--setup");
    const int payloadAt = args.indexOf("--payload-mib");
    const int signAt = args.indexOf("--sign");
    if (args.size() < 4 || setupAt < 2 || setupAt + 1 >= args.size() || (signAt > 0 && signAt + 1 >= args.size()))
        return Fail("usage: sample_repo OUTDIR --setup PROGRAM [--payload-mib N] [--sign KEYFILE]"), 2;
    const int payloadMib = payloadAt > 0 ? args.value(payloadAt + 1).toInt() : 0;
    QFile setup(args[setupAt + 1]);
    if (!setup.open(QIODevice::ReadOnly))
        return Fail("cannot read " + setup.fileName()), 1;
    const QString root = args[1] + "/Setup_install";
    QDir(root).removeRecursively();
    bool ok = WritePackages(root, setup.readAll(), payloadMib) && WriteWindowsPackages(root);
    for (int row = 0; ok && row < BrandCount; ++row)
        ok = WriteBrand(root, row);
    if (ok && signAt > 0) {
        QFile key(args[signAt + 1]);
        CTreeSigner signer(args[1], key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray());
        signer.SetSerial(SampleSerial);
        const QString error = signer.Sign(SignedForDays, QDateTime::currentDateTimeUtc());
        ok = error.isEmpty() || Fail("not signed: " + error);
    }
    return ok ? 0 : 1;
}
