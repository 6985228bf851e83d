#pragma once

#include <QList>
#include <QMap>
#include <QString>

// A registry held in a file in the registry editor's export format, written as UTF-8:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Classes\Solvane]
//   @="C:/Solvane"
//   "name"="text with \\ and \" escaped"
//   "count"=dword:00000001
// Keys and value names compare without case, as Windows does; keys are written in tree order.
// A key exists with all its ancestors. Empty parts of a key path are left out wherever a path is
// taken ("A\\B\" is "A\B"), in headers too; a header that names no key makes the file
// unreadable. Lines may end in CR LF. Values of other types than text keep their written form.
class CRegistryFile
{
public:
    static const unsigned long StringType = 1;
    static const unsigned long NumberType = 4;  // REG_DWORD

    struct Value
    {
        QString name;  // empty: the key's default value
        unsigned long type = StringType;
        QString data;  // the text, or the written form ("00000001") of another type
    };

    // A missing file is an empty registry; false when the file cannot be read or understood.
    bool Load(const QString &path);
    bool Save(const QString &path) const;
    QString Text() const;

    bool HasKey(const QString &key) const;
    const Value *FindValue(const QString &key, const QString &name) const;
    void AddKey(const QString &key);
    // False when the key path names no key.
    bool SetText(const QString &key, const QString &name, const QString &text);
    // A REG_DWORD value, written "dword:0000000a".
    bool SetNumber(const QString &key, const QString &name, quint32 number);
    // Removes the key and everything below it; false when there is no such key.
    bool RemoveTree(const QString &key);

private:
    struct Key
    {
        QString path;
        QList<Value> values;
    };

    static QString KeyPath(const QString &key);
    static QString SortKey(const QString &key);
    bool ParseValueLine(const QString &line, Key *key);
    bool SetValue(const QString &key, const Value &value);

    QMap<QString, Key> m_keys;  // by SortKey
};
