// Turns the readable source resources/translation-texts.txt into the shipped table
// resources/translation.csv: UTF-16LE with the byte-order mark FF FE, CR LF after every row,
// 930 rows of exactly 15 "~"-separated cells.
//   make_translation SOURCE OUTPUT
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace {

const int RowCount = 930;
const QStringList LanguageCodes = {"en", "fr", "de", "nl", "es", "it", "pt", "cs",
                                   "pl", "ru", "el", "zh-Hans", "zh-Hant", "ko", "ja"};

bool Fail(const QString &text)
{
    std::fprintf(stderr, "make_translation: %s\n", qPrintable(text));
    return false;
}

bool ReadSource(const QString &path, QVector<QStringList> &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail("cannot read " + path);
    QTextStream in(&file);
    in.setCodec("UTF-8");
    int row = -1;
    for (int lineNo = 1; !in.atEnd(); ++lineNo) {
        const QString line = in.readLine();
        const QString where = QString("%1:%2: ").arg(path).arg(lineNo);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            bool ok = false;
            row = line.mid(1, line.size() - 2).toInt(&ok);
            if (!ok || row < 0 || row >= RowCount)
                return Fail(where + "bad row number");
            continue;
        }
        const int space = line.indexOf(' ');
        const int column = LanguageCodes.indexOf(line.left(space));
        if (row < 0 || space < 0 || column < 0)
            return Fail(where + "expected '[row]' or '<language code> <text>'");
        const QString text = line.mid(space + 1);
        if (text.contains('~'))
            return Fail(where + "a cell cannot hold '~'");
        table[row][column] = text;
    }
    return true;
}

bool WriteTable(const QString &path, const QVector<QStringList> &table)
{
    QString text;
    for (const QStringList &cells : table)
        text += cells.join('~') + "\r\n";
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar ch : text) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return Fail("cannot write " + path);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return Fail("usage: make_translation SOURCE OUTPUT"), 2;
    QVector<QStringList> table(RowCount, QStringList(QVector<QString>(LanguageCodes.size()).toList()));
    if (!ReadSource(args[1], table) || !WriteTable(args[2], table))
        return 1;
    return 0;
}
