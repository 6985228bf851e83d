#include "PlistReader.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// plistutil 2.2 ends with 0 even when it cannot convert: its complaint and the missing output
// tell.
bool Convert(const QString &from, const QString &to, const QString &format, QString *error)
{
    QProcess tool;
    tool.start("plistutil", {"-i", from, "-o", to, "-f", format});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0 || !tool.readAllStandardError().isEmpty()
        || QFile(to).size() == 0) {
        *error = "plistutil could not convert " + from + " to " + format + ": " + tool.errorString();
        return false;
    }
    return true;
}

void CollectStrings(QXmlStreamReader &xml, QMap<QString, QString> *strings)
{
    QStringList keys;  // the key of each open dict level, and the last key read
    QString lastKey;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("dict") && !lastKey.isEmpty())
            keys << lastKey;
        else if (xml.isEndElement() && xml.name() == QLatin1String("dict") && !keys.isEmpty())
            lastKey = keys.takeLast();
        else if (xml.isStartElement() && xml.name() == QLatin1String("key"))
            lastKey = xml.readElementText();
        else if (xml.isStartElement() && xml.name() == QLatin1String("string")) {
            const QString path = (keys + QStringList{lastKey}).join('/');
            const QString text = xml.readElementText();
            (*strings)[path] = strings->contains(path) ? (*strings)[path] + "," + text : text;
        }
    }
}

}  // namespace

bool ReadPlist(const QString &path, QMap<QString, QString> *strings, QString *error)
{
    QTemporaryDir work;
    if (!Convert(path, work.path() + "/binary", "bin", error) || !Convert(work.path() + "/binary", work.path() + "/xml", "xml", error))
        return false;
    QFile file(work.path() + "/xml");
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read plistutil's output";
        return false;
    }
    QXmlStreamReader xml(&file);
    CollectStrings(xml, strings);
    if (xml.hasError())
        *error = "plistutil's output does not parse: " + xml.errorString();
    return !xml.hasError();
}
