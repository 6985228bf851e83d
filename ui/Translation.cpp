/*
 * Splits a '~'-separated table into one string list per language, then answers lookups by row
 * number from the column the current language index selects. Table and index are globals, so
 * lookups return empty strings until a load succeeds. Qt's own texts follow a language change only
 * once ApplyToolkitTranslation is called again.
 */
#include "ui/Translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTextStream>
#include <QTranslator>

QStringList g_translations[LanguageCount];
int g_language = 0;

namespace {
// The toolkit's name of each column's language; Greek has no translation of its own there.
const char *const ToolkitLocales[LanguageCount] = {"en", "fr", "de", "nl", "es", "it", "pt_BR", "cs",
                                                   "pl", "ru", "el", "zh_CN", "zh_TW", "ko", "ja"};
}  // namespace

void LoadTranslations(const QString &folder)
{
    QFile file(folder + "translation.csv");
    // Opening comes before clearing, so a failed load keeps the earlier table.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    for (QStringList &column : g_translations)
        column.clear();  // loaded again, never appended twice
    QTextStream stream(&file);
    stream.setCodec("UTF-8");  // a byte-order mark still wins: the shipped table is UTF-16LE
    while (!stream.atEnd()) {
        // Empty cells are kept so that later cells stay in their own language's column.
        const QStringList cells = stream.readLine().split('~', Qt::KeepEmptyParts, Qt::CaseSensitive);
        const int used = qMin(cells.size(), LanguageCount);
        for (int i = 0; i < used; ++i)
            g_translations[i].append(cells[i]);
    }
}

QString GetTranslation(int row)
{
    QString result;
    const QStringList &column = g_translations[g_language];
    if (row < column.size())
        result = column[row];
    // With German (2) and an empty cell at row 40, column 0 supplies row 40; if that is missing
    // too, the result is empty.
    if (result.isEmpty() && g_language != 0 && row < g_translations[0].size())
        result = g_translations[0][row];
    return result;
}

QString GetLanguageName(int index)
{
    return g_translations[index].isEmpty() ? QString() : g_translations[index].first();
}

int GetLanguage()
{
    return g_language;
}

void SetLanguage(int index)
{
    g_language = index;
}

int LanguageForLocale(QLocale::Language language)
{
    switch (language) {
    case QLocale::French: return 1;
    case QLocale::German: return 2;
    case QLocale::Dutch: return 3;
    case QLocale::Spanish: return 4;
    case QLocale::Italian: return 5;
    // Only the language is passed, not the script, so Traditional Chinese systems also get 11; 12
    // needs an explicit SetLanguage.
    case QLocale::Chinese: return 11;
    case QLocale::Korean: return 13;
    case QLocale::Japanese: return 14;
    default: return 0;  // also Portuguese, Czech, Polish, Russian and Greek
    }
}

void InitLanguage()
{
    LoadTranslations(":/Setup/Resources/");
    SetLanguage(LanguageForLocale(QLocale::system().language()));
}

void ApplyToolkitTranslation()
{
    static QTranslator *translator = nullptr;
    if (!QCoreApplication::instance())
        return;
    // The old translator goes first, so a failed load below ends in English, not the previous
    // language.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    auto *loaded = new QTranslator(QCoreApplication::instance());
    // Index 2 asks for qtbase_de.
    if (loaded->load(QString("qtbase_") + ToolkitLocales[g_language], QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        translator = loaded;
        QCoreApplication::installTranslator(translator);
    } else {
        delete loaded;  // the system has none for this language: Qt's English stays
    }
}
