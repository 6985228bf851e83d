// The server's chain of key lists as the start-up walks it. Input: a chain in which the word
// ROOT stands for the public line of a root key made once and each line "signature SIGN" for
// that root's signature of the lines of its list above it (so most inputs reach the lists'
// lines). A chain that is taken is not older than the version seen before, and names no revoked
// key among the keys it lets sign; the same chain with every signature of zeros is never taken.
#include "FuzzSupport.h"

#include "download/CEd25519Key.h"
#include "download/CKeyList.h"

#include <QDateTime>

namespace {
const CEd25519Key &Root()
{
    static const CEd25519Key key = CEd25519Key::Generate();
    return key;
}

// The input with its placeholders filled in; unsigned: every signature made of zeros.
QByteArray Chain(const QByteArray &input, bool unsignedChain)
{
    QByteArray text;
    int listStart = 0;
    for (QByteArray line : input.split('\n').mid(0, 4096)) {
        line.replace("ROOT", Root().PublicLine().toLatin1());
        if (line == "vxsetup-keys 1")
            listStart = text.size();
        if (line == "signature SIGN") {
            const QByteArray body = text.mid(listStart);
            line = "signature " + (unsignedChain ? QByteArray(64, '\0') : Root().Sign(body)).toBase64();
        }
        text += line + "\n";
    }
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    CKeyList list;
    const QString reason = list.Load(Chain(input, false), {Root().PublicLine()}, 1, 2, now);
    FUZZ_CHECK(list.IsLoaded() == reason.isEmpty(), reason);
    if (list.IsLoaded()) {
        FUZZ_CHECK(list.Version() >= 2, QString::number(list.Version()));
        for (const QString &key : list.SigningKeys(now)) {
            const QByteArray id = CEd25519Key::FromPublicLine(key).KeyId();
            FUZZ_CHECK(!list.Revoked().contains(id) && list.SignerProblem(id, now).isEmpty(), key);
        }
    }
    CKeyList unsignedList;
    const QString refusal = unsignedList.Load(Chain(input, true), {Root().PublicLine()}, 1, -1, now);
    FUZZ_CHECK(!unsignedList.IsLoaded(), QString("taken without a valid signature"));
    FUZZ_CHECK(!refusal.isEmpty(), QString("no reason"));
    return 0;
}
