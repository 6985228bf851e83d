#include "install/win/CRegistryFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace {

const QString Header = "Windows Registry Editor Version 5.00";

QString Escaped(const QString &text)
{
    return QString(text).replace('\\', "\\\\").replace('"', "\\\"");
}

QString QuotedValueName(const QString &name)
{
    return name.isEmpty() ? QString("@") : "\"" + Escaped(name) + "\"";
}

// Reads a quoted text starting at `at` (on its opening quote); returns the index after the
// closing quote, or -1.
int ReadQuoted(const QString &line, int at, QString *text)
{
    if (at >= line.size() || line[at] != '"')
        return -1;
    for (int i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            *text += line[++i];
        } else if (line[i] == '"') {
            return i + 1;
        } else {
            *text += line[i];
        }
    }
    return -1;
}

QString DataText(const CRegistryFile::Value &value)
{
    static const QMap<unsigned long, QString> prefixes {{4, "dword:"}, {3, "hex:"}};
    if (value.type == CRegistryFile::StringType)
        return "\"" + Escaped(value.data) + "\"";
    return prefixes.value(value.type, QString("hex(%1):").arg(value.type, 0, 16)) + value.data;
}

}  // namespace

QString CRegistryFile::KeyPath(const QString &key)
{
    return key.split('\\', Qt::SkipEmptyParts).join('\\');
}

// Tree order without case: a separator sorts before every character of a name.
QString CRegistryFile::SortKey(const QString &key)
{
    return KeyPath(key).toCaseFolded().replace('\\', QChar(1));
}

bool CRegistryFile::Load(const QString &path)
{
    m_keys.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    if (in.readLine() != Header)
        return false;
    Key *current = nullptr;
    while (!in.atEnd()) {
        QString line = in.readLine();
        while (line.endsWith('\r'))
            line.chop(1);  // CR LF line ends, and stray CRs before them, belong to no value
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString key = KeyPath(line.mid(1, line.size() - 2));
            if (key.isEmpty())
                return false;
            AddKey(key);
            current = &m_keys[SortKey(key)];
        } else if (!current || !ParseValueLine(line, current)) {
            return false;
        }
    }
    return true;
}

bool CRegistryFile::ParseValueLine(const QString &line, Key *key)
{
    Value value;
    int at = 1;
    if (!line.startsWith('@') && (at = ReadQuoted(line, 0, &value.name)) < 0)
        return false;
    if (at >= line.size() || line[at] != '=')
        return false;
    const QString data = line.mid(at + 1);
    static const QRegularExpression typed("^(dword|hex)(?:\\(([0-9a-fA-F]+)\\))?:(.*)$");
    const QRegularExpressionMatch match = typed.match(data);
    if (data.startsWith('"')) {
        if (ReadQuoted(data, 0, &value.data) != data.size())
            return false;
    } else if (match.hasMatch()) {
        value.type = match.captured(1) == "dword" ? 4 : match.captured(2).isEmpty() ? 3 : match.captured(2).toULong(nullptr, 16);
        value.data = match.captured(3);
    } else {
        return false;
    }
    key->values << value;
    return true;
}

QString CRegistryFile::Text() const
{
    QString text = Header + "\n";
    for (const Key &key : m_keys) {
        text += "\n[" + key.path + "]\n";
        for (const Value &value : key.values)
            text += QuotedValueName(value.name) + "=" + DataText(value) + "\n";
    }
    return text;
}

bool CRegistryFile::Save(const QString &path) const
{
    QSaveFile file(path);
    const QByteArray bytes = Text().toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool CRegistryFile::HasKey(const QString &key) const
{
    return m_keys.contains(SortKey(key));
}

const CRegistryFile::Value *CRegistryFile::FindValue(const QString &key, const QString &name) const
{
    const auto found = m_keys.constFind(SortKey(key));
    if (found == m_keys.constEnd())
        return nullptr;
    for (const Value &value : found->values)
        if (value.name.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    return nullptr;
}

// The key and every key above it. Each one's sort key is its parent's plus one part (case folding
// goes character by character), so a deep key costs no more than its own length per level.
void CRegistryFile::AddKey(const QString &key)
{
    QString path;
    QString sortPath;
    for (const QString &part : key.split('\\', Qt::SkipEmptyParts)) {
        if (!path.isEmpty()) {
            path += '\\';
            sortPath += QChar(1);
        }
        path += part;
        sortPath += part.toCaseFolded();
        if (!m_keys.contains(sortPath))
            m_keys.insert(sortPath, Key {path, {}});
    }
}

// The default value is written first, as the registry editor does; others in their order.
bool CRegistryFile::SetText(const QString &key, const QString &name, const QString &text)
{
    return SetValue(key, Value {name, StringType, text});
}

bool CRegistryFile::SetNumber(const QString &key, const QString &name, quint32 number)
{
    return SetValue(key, Value {name, NumberType, QString("%1").arg(number, 8, 16, QChar('0'))});
}

bool CRegistryFile::SetValue(const QString &key, const Value &value)
{
    if (KeyPath(key).isEmpty())
        return false;
    AddKey(key);
    QList<Value> &values = m_keys[SortKey(key)].values;
    for (Value &stored : values) {
        if (stored.name.compare(value.name, Qt::CaseInsensitive) == 0) {
            stored.type = value.type;
            stored.data = value.data;
            return true;
        }
    }
    if (value.name.isEmpty())
        values.prepend(value);
    else
        values.append(value);
    return true;
}

bool CRegistryFile::RemoveTree(const QString &key)
{
    const QString top = SortKey(key);
    if (!m_keys.contains(top))
        return false;
    auto it = m_keys.find(top);
    while (it != m_keys.end() && (it.key() == top || it.key().startsWith(top + QChar(1))))
        it = m_keys.erase(it);
    return true;
}
