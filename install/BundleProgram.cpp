#include "install/BundleProgram.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

const qint64 MaxInfoPlist = 1 << 20;

// The string after <key>CFBundleExecutable</key> in the top dictionary; empty when none.
QString ExecutableKey(const QByteArray &plist, bool *xml)
{
    QXmlStreamReader reader(plist);
    bool keyMet = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        // plist > dict > key / string
        if (depth != 3)
            continue;
        if (reader.name() == QLatin1String("key")) {
            keyMet = reader.readElementText() == "CFBundleExecutable";
            --depth;
        } else if (keyMet && reader.name() == QLatin1String("string")) {
            return reader.readElementText();
        } else {
            keyMet = false;
        }
    }
    *xml = !reader.hasError();
    return QString();
}

QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (file.size() > MaxInfoPlist || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

}  // namespace

QStringList BundlesOf(const QStringList &paths)
{
    QStringList bundles;
    for (const QString &path : paths) {
        const QStringList parts = path.split('/', Qt::SkipEmptyParts);
        for (int i = 0; i < parts.size() - 1 || (i == parts.size() - 1 && path.endsWith('/')); ++i) {
            if (!parts[i].endsWith(".app"))
                continue;
            const QString bundle = QStringList(parts.mid(0, i + 1)).join('/');
            if (!bundles.contains(bundle))
                bundles << bundle;
        }
    }
    return bundles;
}

bool BundleProgramPath(const QString &bundle, const QByteArray &infoPlist, QString *program)
{
    QString name;
    if (!infoPlist.isEmpty()) {
        bool xml = true;
        name = ExecutableKey(infoPlist, &xml);
        if (!xml && name.isEmpty())
            return false;
    }
    if (name.isEmpty() || name.contains('/'))
        name = QFileInfo(bundle).completeBaseName();
    *program = bundle + "/Contents/MacOS/" + name;
    return true;
}

QString MissingBundleProgramText(const QString &program)
{
    return "the bundle's program " + program + " is missing; the bundle cannot be started; repack it with its program";
}

QString BundleProgramNotExecutableText(const QString &program)
{
    return "the bundle's program " + program + " has no execute bit (a package made on Windows?); "
           "repack it where the bit is kept (chmod +x, then zip -y on macOS or Linux)";
}

QStringList BundleProgramProblemsIn(const QString &tree, const QHash<QString, QString> &programs)
{
    QStringList paths;
    for (QDirIterator it(tree, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        paths << it.next().mid(tree.size() + 1) + "/";
    QStringList problems;
    for (const QString &bundle : BundlesOf(paths)) {
        const QFileInfo plist(tree + "/" + bundle + "/Contents/Info.plist");
        QString program = bundle + "/Contents/MacOS/" + programs.value(bundle);
        if (!programs.contains(bundle)
            && !BundleProgramPath(bundle, plist.isFile() ? ReadSmallFile(plist.filePath()) : QByteArray(), &program))
            continue;
        const QFileInfo file(tree + "/" + program);
        if (!file.isFile())
            problems << MissingBundleProgramText(program);
        else if (!file.isExecutable())
            problems << BundleProgramNotExecutableText(program);
    }
    return problems;
}
