// The stand-in registry file: whatever loads is written back in a form that loads to the same
// text, every key it shows is found, and a value set below a key and the key's removal act on
// that key alone.
#include "FuzzSupport.h"

#include "install/win/CRegistryFile.h"

namespace {

QString Reloaded(const QString &text, const QString &path)
{
    FUZZ_CHECK(WriteFuzzFile(path, text.toUtf8()), path);
    CRegistryFile registry;
    FUZZ_CHECK(registry.Load(path), "the written registry loads again:\n" + text);
    return registry.Text();
}

QStringList KeysOf(const QString &text)
{
    QStringList keys;
    for (const QString &line : text.split('\n'))
        if (line.startsWith('[') && line.endsWith(']'))
            keys << line.mid(1, line.size() - 2);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzWorkDir() + "/registry.reg";
    FUZZ_CHECK(WriteFuzzFile(path, QByteArray(reinterpret_cast<const char *>(data), int(size))), path);
    CRegistryFile registry;
    if (!registry.Load(path))
        return 0;
    const QString text = registry.Text();
    FUZZ_CHECK(Reloaded(text, path) == text, "written twice alike:\n" + text);
    const QStringList keys = KeysOf(text);
    for (const QString &key : keys)
        FUZZ_CHECK(registry.HasKey(key), key);
    if (keys.isEmpty())
        return 0;
    const QString key = keys.last();
    FUZZ_CHECK(registry.SetText(key + "\\Fuzz\\", "Name \"q\"", "C:\\A \"b\""), key);
    const CRegistryFile::Value *value = registry.FindValue(key + "\\fuzz", "name \"Q\"");
    FUZZ_CHECK(value && value->data == "C:\\A \"b\"", key);
    const QString changed = registry.Text();
    FUZZ_CHECK(Reloaded(changed, path) == changed, "written twice alike:\n" + changed);
    FUZZ_CHECK(registry.RemoveTree(key), key);
    FUZZ_CHECK(!registry.HasKey(key) && !registry.HasKey(key + "\\Fuzz"), key);
    for (const QString &other : keys)
        FUZZ_CHECK(registry.HasKey(other) == !(other.compare(key, Qt::CaseInsensitive) == 0
                                              || other.startsWith(key + "\\", Qt::CaseInsensitive)),
                   other + " after removing " + key);
    return 0;
}
