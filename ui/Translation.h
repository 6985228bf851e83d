#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Every text the installer shows comes from one table of 15 languages addressed by row number;
// row 0 holds the language names. Lookups fall back to English.
constexpr int LanguageCount = 15;

extern QStringList g_translations[LanguageCount];
extern int g_language;

void LoadTranslations(const QString &folder);
QString GetTranslation(int row);
QString GetLanguageName(int index);
int GetLanguage();
void SetLanguage(int index);
int LanguageForLocale(QLocale::Language language);
void InitLanguage();
// Qt's own texts (the standard buttons of message boxes and dialogs) in the current language,
// from the toolkit's translation files where the system has them; English otherwise.
void ApplyToolkitTranslation();
