#include "tools/CSetupTrustCheck.h"

#include "download/CEd25519Key.h"
#include "install/CZipDataReader.h"
#include "install/CZipReader.h"

#include <QFileInfo>

#include <vector>

namespace {

const qint64 MaxProgramSize = qint64(512) << 20;

// The program's entry in each platform's package: the Linux program, the Windows one, and
// what a macOS bundle holds in Contents/MacOS/.
bool IsProgramEntry(const QString &package, const QString &entry)
{
    if (package == "Lin/Setup.zip")
        return entry == "Setup";
    if (package == "Win/Setup.zip")
        return entry == "Setup.exe";
    return entry.startsWith("Setup.app/Contents/MacOS/") && !entry.endsWith('/');
}

QString ShortId(const QByteArray &keyId)
{
    return QString::fromLatin1(keyId.left(16));
}

QString ProgramName(const QString &package)
{
    return package == "Win/Setup.zip" ? "Setup.exe" : package == "Mac/Setup.zip" ? "Setup.app" : "Setup";
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// Runs of base64 characters `stride` bytes apart (the bytes between them zero), from `offset`;
// each run of exactly 43 characters and a "=" that makes a key is added.
void AddKeyLines(const QByteArray &bytes, int stride, int offset, QStringList *lines)
{
    QByteArray run;
    const auto flush = [&]() {
        if (run.size() == 44 && run.indexOf('=') == 43) {
            const QString candidate = QString::fromLatin1(run);
            if (!lines->contains(candidate) && CEd25519Key::FromPublicLine(candidate).IsValid())
                *lines << candidate;
        }
        run.clear();
    };
    for (int at = offset; at + stride <= bytes.size(); at += stride) {
        const char c = bytes[at];
        if (IsBase64Char(c) && (stride == 1 || bytes[at + 1] == 0))
            run.append(c);
        else
            flush();
    }
    flush();
}

}  // namespace

CSetupTrustCheck::CSetupTrustCheck(const QString &tree, const QStringList &platforms)
    : m_root(tree + "/Setup_install"), m_platforms(platforms)
{
}

// A program keeps its key lines as it keeps its text: in bytes (ASCII) or in UTF-16 (the
// toolkit's string literals), at either byte alignment.
QStringList CSetupTrustCheck::KeyLinesIn(const QByteArray &program)
{
    QStringList lines;
    AddKeyLines(program, 1, 0, &lines);
    AddKeyLines(program, 2, 0, &lines);
    AddKeyLines(program, 2, 1, &lines);
    return lines;
}

void CSetupTrustCheck::Run(const QByteArray &signingKeyId, const QByteArray &text, const QByteArray &signature)
{
    for (const QString &platform : m_platforms) {
        const QString package = platform + "/Setup.zip";
        bool found = false;
        const QByteArray program = ProgramOf(package, &found);
        if (found)
            Judge(package, KeyLinesIn(program), signingKeyId, text, signature);
    }
}

// The program's bytes (all of a bundle's programs together); *found false when the package
// cannot be read or holds none.
QByteArray CSetupTrustCheck::ProgramOf(const QString &package, bool *found) const
{
    *found = false;
    QByteArray program;
    CZipReader zip(m_root + "/" + package);
    QString error;
    if (!QFileInfo(m_root + "/" + package).isFile() || !zip.Open(&error))
        return program;
    CZipDataReader reader;
    for (const CZipEntryInfo &entry : zip.Entries()) {
        quint64 start = 0;
        if (!IsProgramEntry(package, entry.name) || entry.size > quint64(MaxProgramSize - program.size())
            || !zip.DataStart(entry, &start, &error))
            continue;
        const CZipDataSpan span{entry.name, entry.method, start, entry.packedSize, entry.size, entry.crc};
        const auto read = [&zip](quint64 offset, char *data, qint64 size) { return zip.ReadAt(offset, data, size); };
        const auto sink = [&program](const char *data, qint64 size) {
            program.append(data, int(size));
            return true;
        };
        *found = reader.ReadEntry(read, span, sink, &error) || *found;
    }
    return program;
}

void CSetupTrustCheck::Judge(const QString &package, const QStringList &keyLines, const QByteArray &signingKeyId,
                             const QByteArray &text, const QByteArray &signature)
{
    const QString program = package + ": " + ProgramName(package);
    QStringList ids;
    const CEd25519Key *signing = nullptr;
    std::vector<CEd25519Key> keys;
    for (const QString &line : keyLines)
        keys.push_back(CEd25519Key::FromPublicLine(line));
    for (const CEd25519Key &key : keys) {
        ids << ShortId(key.KeyId());
        if (!signingKeyId.isEmpty() && key.KeyId() == signingKeyId)
            signing = &key;
    }
    if (ids.isEmpty()) {
        m_warnings << program + " trusts no key (built without trust keys): installed from this tree, it verifies nothing";
        return;
    }
    if (signingKeyId.isEmpty()) {
        m_notes << program + " trusts key id " + ids.join(", ");
        return;
    }
    if (!signing) {
        m_problems << program + " does not trust the key that signed the tree (key id " + ShortId(signingKeyId)
                          + "; it trusts key id " + ids.join(", ")
                          + "): installed from this tree, it refuses the tree at its next start; put a build that "
                            "trusts the key in it (scripts/build-release --keys)";
        return;
    }
    m_notes << program + " trusts the key that signed the tree (key id " + ShortId(signingKeyId) + ")";
    if (!m_signatureChecked && !signing->Verify(text, signature))
        m_problems << "Manifest.txt.sig: does not match Manifest.txt (sign the tree again)";
    m_signatureChecked = true;
}
