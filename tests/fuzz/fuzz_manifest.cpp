// The server's manifest as the start-up takes it. Input: the manifest's text, signed here with
// a key made once (so the lines after the signature check are reached), or, when it starts with
// a NUL byte, the rest taken as is with that byte as its signature (never valid). A manifest
// that is taken lists only paths below the base URL, each found again by its URL.
#include "FuzzSupport.h"

#include "download/CEd25519Key.h"
#include "download/CManifest.h"

#include <QDateTime>

namespace {
const CEd25519Key &Key()
{
    static const CEd25519Key key = CEd25519Key::Generate();
    return key;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const bool unsignedInput = input.startsWith('\0');
    // The key id line is the one a signer would write, so most inputs reach the entries.
    QByteArray text = unsignedInput ? input.mid(1) : input;
    text.replace("KEYID", Key().KeyId());
    const QByteArray signature = unsignedInput ? QByteArray(64, '\0') : Key().Sign(text);
    CManifest manifest;
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    const QString reason = manifest.Load(text, signature, {Key().PublicLine()}, "stable", now, 5);
    FUZZ_CHECK(manifest.IsLoaded() == reason.isEmpty(), reason);
    FUZZ_CHECK(!unsignedInput || !manifest.IsLoaded(), QString("taken without a valid signature"));
    if (!manifest.IsLoaded())
        return 0;
    FUZZ_CHECK(manifest.Serial() >= 5 && manifest.Expires() > now, QString::number(manifest.Serial()));
    const QString base = "http://127.0.0.1:1/Setup_install/";
    const QHash<QString, CManifest::Entry> entries = manifest.Entries();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        FUZZ_CHECK(CManifest::IsItemPath(it.key()) && !it.key().split('/').contains(".."), it.key());
        FUZZ_CHECK(it.value().size >= 0 && it.value().sha256.size() == 64, it.key());
        const CManifest::Entry *found = manifest.Find(base, base + it.key());
        FUZZ_CHECK(found && found->sha256 == it.value().sha256, it.key());
    }
    return 0;
}
