#include "branding/Brands.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTextStream>

const QString g_brandKeys[BrandCount] = {
    "oem",      "solvane",  "arclight", "beamforge", "cindral",   "dimlux",   "eventra",
    "flarion",  "glowmark", "halvard",  "irislux",   "jovalux",   "kandela",  "lumetra",
    "mirabel",  "noctara",  "opaline",  "prismo",    "quorlin",   "radiantix", "spectrel",
    "tenebra",  "umbrion",  "veltara",  "wavelume",  "zentrix",
};

// A brand file proves itself with its row's phrase; rows with an empty phrase are chosen by the
// executable's name only.
const QString g_brandPhrases[BrandCount] = {
    "Every stage deserves a light that answers",
    "Solvane lights the show from the first cue to the last bow",
    "An arc of light across the dark hall",
    "Forged beams for touring crews",
    "",
    "Dim the house, raise the curtain",
    "Events shine brighter with a steady hand on the fader",
    "A flare of colour on every downbeat",
    "Glowmark marks the moment the lights come up",
    "",
    "The iris opens and the room falls silent",
    "Joyful light for festivals and fairs",
    "Candles once, fixtures now, the same warm glow",
    "Lumetra measures light in smiles",
    "",
    "Night belongs to those who light it",
    "Soft opaline washes for quiet theatres",
    "Every prism splits the beam into a song",
    "Quiet rigs, loud shows",
    "Radiant rooms from the ballroom to the basement club",
    "A spectrum for every scene",
    "Out of the shadows and into the spot",
    "",
    "Velvet light for velvet seats",
    "Waves of light roll over the crowd",
    "Zenith to footlights, all in one desk",
};

unsigned char g_brandIndex = 0;
QString g_brandTag;

QString MakeBrandTag(int row)
{
    return QStringLiteral("setup_win_") + g_brandKeys[row];
}

bool SetBrand(int row)
{
    g_brandIndex = static_cast<unsigned char>(row);
    g_brandTag = MakeBrandTag(row);
    return true;
}

QString DecodeBrandPhrase(const QString &line)
{
    QByteArray bytes = QByteArray::fromHex(line.toUtf8());
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

static bool ReadFirstLine(const QString &path, QString &line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    line = stream.readLine();
    return true;
}

bool SelectBrandByCfgFile()
{
    return SelectBrandByCfgFileIn(QCoreApplication::applicationDirPath());
}

bool SelectBrandByCfgFileIn(const QString &dir)
{
    for (int row = 0; row < BrandCount; ++row) {
        const QString path = dir + "/" + g_brandKeys[row] + ".cfg";
        if (!QFile::exists(path))
            continue;
        // The first brand file found decides, whatever it says.
        return BrandFileProvesRow(path, row) && SetBrand(row);
    }
    return false;
}

bool BrandFileProvesRow(const QString &path, int row)
{
    QString line;
    if (!ReadFirstLine(path, line))
        return false;
    return !g_brandPhrases[row].isEmpty() && DecodeBrandPhrase(line) == g_brandPhrases[row];
}

bool SelectBrandByExecutablePath(const QString &path)
{
    for (int row = 0; row < BrandCount; ++row) {
        if (path.contains(MakeBrandTag(row), Qt::CaseSensitive))
            return SetBrand(row);
    }
    return false;
}

QString MakerNotice()
{
    return QStringLiteral("Copyright (C) 2009-%1 SOLVANE LIGHTING SYSTEMS. All rights reserved.")
        .arg(QDate::currentDate().year(), 0, 10, QLatin1Char(' '));
}
