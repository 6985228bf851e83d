#pragma once

#include <QString>

// The fixed brand table: one installer program serves all of these brands. A brand is chosen
// once at start-up, from a brand file beside the executable or from the executable's name.
constexpr int BrandCount = 26;

extern const QString g_brandKeys[BrandCount];
extern const QString g_brandPhrases[BrandCount];

extern unsigned char g_brandIndex;  // row of the selected brand
extern QString g_brandTag;          // "setup_win_" + the selected row's key

QString MakeBrandTag(int row);
bool SetBrand(int row);

// Brand file step: the first "<key>.cfg" beside the executable decides; it selects its row
// when its first line is that row's phrase written in hexadecimal.
bool SelectBrandByCfgFile();
bool SelectBrandByCfgFileIn(const QString &dir);

// The file's first line is that row's phrase in hexadecimal (never for a row without a phrase).
bool BrandFileProvesRow(const QString &path, int row);

// Executable-name step: the first row whose tag stands anywhere in the path (case-sensitive).
bool SelectBrandByExecutablePath(const QString &path);

// The text a brand file's first line stands for: hexadecimal digits decoded, up to a zero byte.
QString DecodeBrandPhrase(const QString &line);

QString MakerNotice();
