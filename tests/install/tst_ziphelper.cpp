#include "common/ZipBombs.h"
#include "install/BundleProgram.h"
#include "install/CZipEntryCheck.h"
#include "install/CZipHelper.h"
#include "install/CZipReader.h"

#include <QBuffer>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <quacrc32.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How an entry's data is spoilt: the stream is written raw under the CRC and size of the content.
enum class Damage { None, WrongCrc, EndsEarly, NotDeflate, GoesOn };

// The helpers below fill this by position as name, content, mode, so a new field belongs after
// those three, with a default value.
struct ZipEntry
{
    // A name ending in a slash makes the entry a folder.
    QString name;
    // For a symbolic link this is the text of its target.
    QByteArray content;
    quint32 mode = 0100644;  // Unix st_mode, in the high 16 bits of the external attributes
    bool madeOnUnix = true;  // else made on MS-DOS, where those bits mean nothing
    bool utf8Name = false;   // stored as UTF-8 under the flag that says so, else in code page 866
    Damage damage = Damage::None;
    // The string is not owned and must live until ZipBytes has run. Null writes the entry
    // unencrypted, and so does any damage, whatever is set here.
    const char *password = nullptr;
};
using ZipEntries = QList<ZipEntry>;

}  // namespace

// The macro must stand at global scope, which is why the unnamed namespace is closed before it and
// opened again after. It lets unixModes_data() use ZipEntry as a column type.
Q_DECLARE_METATYPE(ZipEntry)

namespace {

// The mode is the file type and the permissions together: 0100000 for a regular file plus 0644.
ZipEntry File(const QString &name, const QByteArray &content, quint32 mode = 0100644)
{
    return {name, content, mode};
}

// The caller supplies the trailing slash. 040000 is the folder type in the mode.
ZipEntry Folder(const QString &name, quint32 mode = 040755)
{
    return {name, {}, mode};
}

// 0120000 is the symbolic link type. ZIP has no field for the target, so it is stored as the data
// of the entry.
ZipEntry Link(const QString &name, const QByteArray &target)
{
    return {name, target, 0120777};
}

// The mode is still written to the high attribute bits, so that a test can show it is ignored for
// an entry made on MS-DOS.
ZipEntry FromMsDos(const QString &name, quint32 mode)
{
    ZipEntry entry {name, "MZ", mode};
    entry.madeOnUnix = false;
    return entry;
}

// The content is 3000 + 21 = 3021 bytes, the size that the expected messages of the damaged rows
// name.
ZipEntry Damaged(const QString &name, Damage damage)
{
    ZipEntry entry {name, QByteArray(3000, 'x') + "end of a longer text\n"};
    entry.damage = damage;
    return entry;
}

QByteArray RawDeflate(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data);  // 4 bytes of length, zlib header (2), stream, Adler-32 (4)
    // The 10 is the 6 bytes skipped in front plus the 4 of the checksum behind: from a result of
    // 50 bytes, bytes 6 to 45 remain.
    return zlib.mid(6, zlib.size() - 10);
}

// Meant for damaged entries only; Damage::None would end in the default branch and get the invalid
// stream.
QByteArray SpoiltStream(const ZipEntry &entry)
{
    switch (entry.damage) {
    case Damage::WrongCrc: {
        QByteArray other = entry.content;
        // One byte changes and the length stays, so the size check passes and only the CRC can
        // tell.
        other[0] = 'y';
        return RawDeflate(other);
    }
    case Damage::EndsEarly:
        // Of 3021 bytes the first 1510 are compressed. The stream itself is complete and valid; it
        // just yields less than declared.
        return RawDeflate(entry.content.left(entry.content.size() / 2));
    case Damage::GoesOn:  // the declared size and CRC are those of the part before the rest
        return RawDeflate(entry.content + QByteArray(100000, 'z'));
    default:
        // The low three bits of the first byte are all set: a last block, of type 3.
        return QByteArray(64, '\xff');  // block type 3 does not exist
    }
}

// Writes one entry and tells whether every step worked. The codec and the system code belong to
// the archive object, so they are set anew for each entry and before the file is opened; otherwise
// the values of the entry before would stay in force.
bool AddEntry(QuaZip &zip, const ZipEntry &entry)
{
    zip.setFileNameCodec(entry.utf8Name ? "UTF-8" : "IBM866");
    // In the ZIP format 3 stands for Unix and 0 for MS-DOS as the system that made the entry.
    zip.setOsCode(entry.madeOnUnix ? 3 : 0);
    QuaZipNewInfo info(entry.name);
    // 0100644 is 0x81A4, which gives 0x81A40000. The low half, where the MS-DOS attributes go,
    // stays zero.
    info.externalAttr = entry.mode << 16;
    QuaZipFile file(&zip);
    QByteArray data = entry.content;
    bool opened = false;
    if (entry.damage == Damage::None) {
        opened = file.open(QIODevice::WriteOnly, info, entry.password);
    } else {
        info.uncompressedSize = entry.content.size();
        // The last argument asks for raw mode: QuaZip stores the bytes as they come and takes the
        // CRC and the size from the caller. That is how the header can contradict the data.
        opened = file.open(QIODevice::WriteOnly, info, nullptr, QuaCrc32().calculate(entry.content), Z_DEFLATED,
                           Z_DEFAULT_COMPRESSION, true);
        data = SpoiltStream(entry);
    }
    const bool ok = opened && file.write(data) == data.size();
    file.close();
    // The error is read after close(), because closing finishes the entry and can fail on its own.
    return ok && file.getZipError() == UNZ_OK;
}

// ZIP fields are little-endian: the bytes 34 12 give 0x1234. Without the casts to quint8 a byte of
// 0x80 or more would be sign-extended where char is signed. Both bytes must lie within the array.
quint16 Field16(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// Sets general purpose bit 11 ("the name is UTF-8") in the local and central headers of one
// entry: QuaZip only writes it for a whole archive, and real archives mix flagged and plain names.
void FlagUtf8Name(QByteArray &zip, const QByteArray &name)
{
    // Every "PK" is tried, also one that happens to occur in compressed data. The signature, the
    // name length and the name itself must all match before a byte is changed.
    for (int at = zip.indexOf("PK"); at >= 0; at = zip.indexOf("PK", at + 2)) {
        const bool local = zip.mid(at, 4) == "PK\x03\x04";
        if (!local && zip.mid(at, 4) != "PK\x01\x02")
            continue;
        // The two headers hold the same fields at different places: the central one has two more
        // bytes before the flags, and its name starts at 46 instead of 30.
        const int lengthAt = at + (local ? 26 : 28);
        const int nameAt = at + (local ? 30 : 46);
        // Flags are stored low byte first, so bit 11 is bit 3 of the second byte, the 0x08 set
        // below.
        const int flagsHighAt = at + (local ? 7 : 9);
        if (Field16(zip, lengthAt) == name.size() && zip.mid(nameAt, name.size()) == name)
            zip[flagsHighAt] = char(zip[flagsHighAt] | 0x08);
    }
}

// Returns an empty array on any failure. An archive without entries still has its end record, so
// empty bytes mean failure and the tests check for them.
QByteArray ZipBytes(const ZipEntries &entries)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (const ZipEntry &entry : entries) {
        if (!AddEntry(zip, entry))
            return QByteArray();
    }
    // Closing writes the central directory, so the buffer is complete only from here on. The names
    // are flagged after that, because FlagUtf8Name must reach the central headers too.
    zip.close();
    QByteArray bytes = buffer.data();
    for (const ZipEntry &entry : entries) {
        if (entry.utf8Name)
            FlagUtf8Name(bytes, entry.name.toUtf8());
    }
    // This reads the outcome of close(), which has not been looked at before.
    return zip.getZipError() == UNZ_OK ? bytes : QByteArray();
}

// An existing file is emptied first. A short write counts as failure.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The placeholder makes an unreadable file show up in a comparison, where empty bytes would pass
// for an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray ReadLinkText(const QString &path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
    // readlink() adds no terminating zero, so the buffer is cut to the returned length. A failure
    // returns -1 and gives an empty text.
    return target.left(length < 0 ? 0 : int(length));
}

// Gives the permissions with the setuid, setgid and sticky bits, so that one left set shows in a
// comparison. A link is not followed, and a path that cannot be read gives -1.
int ModeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Everything below dir, one sorted line each: "a/b = folder 755", "a/b/c = file 644 text",
// "lib.so = link lib.so.5 reads text" (what reading through the link gives, when it leads to a file).
QStringList Snapshot(const QString &dir)
{
    QStringList lines;
    // QDir::System is needed to list links that lead nowhere and special files. Links to folders
    // are listed but not entered, so a link to its own folder cannot cause a loop.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString what;
        // The link test comes first because isFile() and isDir() look at what a link leads to; a
        // link to a folder would otherwise be listed as a folder.
        if (info.isSymLink())
            what = "link " + ReadLinkText(path) + (info.isFile() ? " reads " + ReadAll(path) : QByteArray());
        else if (info.isDir())
            what = "folder " + QString::number(ModeOf(path), 8);
        else
            what = "file " + QString::number(ModeOf(path), 8) + " " + ReadAll(path);
        // The cut takes off dir and one slash, so dir must be given without a slash at its end.
        lines << path.mid(dir.size() + 1) + " = " + what;
    }
    // The iterator promises no order. Sorting goes by character code, capitals first, so expected
    // lists have Tools before libX.so and X before x.
    lines.sort();
    return lines;
}

// Lowers the largest file this process may write, as a full disk would stop it; SIGXFSZ is
// ignored so that the write fails with EFBIG instead of ending the process. Both are restored.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The signal is ignored before the limit drops, so that no write in between can end the
        // process.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // The limit goes up before the old handler returns, the reverse of the constructor, so the
    // default action never meets the lowered limit.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // To be checked before relying on the limit: if it could not be set, a large write would
    // simply succeed.
    bool IsActive() const { return m_active; }

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};


// The tree every publisher tool packs: a name with non-ASCII letters, an executable, a library
// link and text that shrinks (bzip2 stores what it cannot shrink).
const char *const SourceTree =
    "rm -rf src ref out.zip && mkdir -p 'src/Café Menü' src/bin src/lib src/data"
    " && printf 'menu\\n' > 'src/Café Menü/readme.txt' && printf '#!/bin/sh\\n' > src/bin/run.sh"
    " && chmod 755 src/bin/run.sh && printf elf > src/lib/libX.so.5 && ln -s libX.so.5 src/lib/libX.so"
    " && seq 1 20000 > src/data/seq.txt && cd src";

// An archive of one plain entry, then data/seq.txt packed by 7z with `options` last.
QString SevenZipLast(const QString &options)
{
    return QString(SourceTree) + " && zip -q ../out.zip bin/run.sh && 7z a -tzip -bd " + options
           + " ../out.zip data/seq.txt >/dev/null";
}

// Python's zipfile with names as given: UTF-8 without the flag that says so, as ditto and
// Archive Utility write them.
const char *const PythonPlainNames =
    "import sys, unicodedata, zipfile\n"
    "class Plain(zipfile.ZipInfo):\n"
    "    def _encodeFilenameFlags(self):\n"
    "        return self.filename.encode('utf-8'), self.flag_bits\n"
    "def add(z, name, data=b'', mode=0o100644):\n"
    "    info = Plain(name)\n"
    "    info.create_system = 3\n"
    "    info.external_attr = mode << 16\n"
    "    info.compress_type = zipfile.ZIP_DEFLATED\n"
    "    z.writestr(info, data)\n"
    "nfd = lambda text: unicodedata.normalize('NFD', text)\n";

// A Qt-style framework in an application bundle as ditto -c -k --sequesterRsrc packs it:
// decomposed names, AppleDouble files beside the real ones and under __MACOSX/.
const char *const DittoBundle =
    "f = 'Kestrel.app/Contents/Frameworks/QtCore.framework/'\n"
    "with zipfile.ZipFile('out.zip', 'w') as z:\n"
    "    add(z, 'Kestrel.app/', mode=0o40755)\n"
    "    add(z, f + 'Versions/A/QtCore', b'mach-o', 0o100755)\n"
    "    add(z, f + 'Versions/A/Resources/Info.plist', b'plist')\n"
    "    add(z, f + 'Versions/Current', b'A', 0o120755)\n"
    "    add(z, f + 'QtCore', b'Versions/Current/QtCore', 0o120755)\n"
    "    add(z, f + 'Resources', b'Versions/Current/Resources', 0o120755)\n"
    "    add(z, nfd('Kestrel.app/Contents/Resources/Café Menü.txt'), b'menu')\n"
    "    add(z, nfd('__MACOSX/Kestrel.app/Contents/Resources/._Café Menü.txt'), b'\\0\\5\\26\\7')\n"
    "    add(z, 'Kestrel.app/Contents/._Info.plist', b'\\0\\5\\26\\7')\n"
    "    add(z, 'Kestrel.app/Contents/Info.plist', b'<plist/>')\n";

// Info-ZIP on Windows: the name in code page 437 and, in the 0x7075 field, its UTF-8 form with
// the CRC-32 of the stored name.
const char *const UnicodePathField =
    "import io, struct, zipfile, zlib\n"
    "stored = b'Caf\\x82 Men\\x81.txt'\n"
    "utf8 = 'Café Menü.txt'.encode()\n"
    "info = zipfile.ZipInfo('Caf? Men?.txt')\n"
    "info.compress_type = zipfile.ZIP_DEFLATED\n"
    "info.create_system = 0\n"
    "info.external_attr = 0x20\n"
    "info.extra = struct.pack('<HHBI', 0x7075, 5 + len(utf8), 1, zlib.crc32(stored)) + utf8\n"
    "buffer = io.BytesIO()\n"
    "with zipfile.ZipFile(buffer, 'w') as z:\n"
    "    z.writestr(info, b'menu\\n')\n"
    "open('out.zip', 'wb').write(buffer.getvalue().replace(b'Caf? Men?.txt', stored))\n";

const char *const PythonUtf8AndZip64 =
    "import zipfile\n"
    "with zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    scene = zipfile.ZipInfo('Описание/Сцена.txt')\n"
    "    scene.external_attr = 0o100644 << 16\n"
    "    z.writestr(scene, b'scene')\n"
    "    info = zipfile.ZipInfo('Café Menü/big.txt')\n"
    "    info.external_attr = 0o100644 << 16\n"
    "    info.compress_type = zipfile.ZIP_DEFLATED\n"
    "    with z.open(info, 'w', force_zip64=True) as f:\n"
    "        f.write(b'line\\n' * 10000)\n";

const char *const PythonBzip2AndLzma =
    "import zipfile\n"
    "seq = ''.join('%d\\n' % i for i in range(1, 20001)).encode()\n"
    "def add(z, name, data, method):\n"
    "    info = zipfile.ZipInfo(name)\n"
    "    info.external_attr = 0o100644 << 16\n"
    "    info.compress_type = method\n"
    "    z.writestr(info, data)\n"
    "with zipfile.ZipFile('out.zip', 'w') as z:\n"
    "    add(z, 'Café Menü/seq.txt', seq, zipfile.ZIP_BZIP2)\n"
    "    add(z, 'data/seq.lzma.txt', seq, zipfile.ZIP_LZMA)\n"
    "    add(z, 'data/empty.txt', b'', zipfile.ZIP_LZMA)\n";

// Written to a stream that cannot seek: each entry's sizes and CRC follow its data.
const char *const PythonIntoPipe =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name, data in (('Описание/Сцена.txt', b'scene'), ('data/seq.txt', b'line\\n' * 5000)):\n"
    "        info = zipfile.ZipInfo(name)\n"
    "        info.external_attr = 0o100644 << 16\n"
    "        info.compress_type = zipfile.ZIP_DEFLATED\n"
    "        z.writestr(info, data)\n";

QString Python(const QString &script)
{
    return "python3 - <<'PYTHON'\n" + script + "PYTHON\n";
}

const QList<CZipHelper::ExtractMode> BothModes = {CZipHelper::UnixTree, CZipHelper::PlainFiles};

}  // namespace

class TestZipHelper : public QObject
{
    Q_OBJECT

private:
    // The folder and everything in it are removed when the test object is destroyed.
    QTemporaryDir m_work;  // archive.zip, dest/ (unpacked into) and canary/ (must stay empty)

    QString Archive() const { return m_work.path() + "/archive.zip"; }
    QString Dest() const { return m_work.path() + "/dest"; }
    QString Canary() const { return m_work.path() + "/canary"; }

    // Keeps the part of each Snapshot line before the first " = ": "a/b = folder 755" becomes
    // "a/b".
    static QStringList PathsIn(const QString &dir)
    {
        QStringList paths;
        for (const QString &line : Snapshot(dir))
            paths << line.section(" = ", 0, 0);
        return paths;
    }

    // The paths in the work folder outside dest.
    QStringList Outside() const { return PathsIn(m_work.path()).filter(QRegularExpression("^(?!dest/)")); }

    // If the archive cannot be written, the result is false too but the error text stays
    // untouched, so a test that expects a refusal still fails on the reason.
    bool Extract(const QByteArray &archive, CZipHelper::ExtractMode mode, QString *error)
    {
        if (!WriteBytes(Archive(), archive))
            return false;
        return CZipHelper().ExtractArchive(Archive(), Dest(), mode, error);
    }

    // As the Unix installers unpack a package that arrives: ahead while the first `arrived`
    // bytes are there (the transfer then breaks off for the unpack ahead), then the whole.
    bool ExtractArriving(const QByteArray &archive, int arrived, QString *error, CZipAhead *ahead)
    {
        if (!WriteBytes(Archive(), archive))
            return false;
        // A read that crosses the limit fails as a whole: with 100 bytes arrived, 20 bytes from
        // offset 90 are refused, 10 bytes are delivered. With 0 arrived no byte can be read.
        const auto read = [&archive, arrived](quint64 offset, char *data, qint64 size) {
            if (offset + quint64(size) > quint64(arrived))
                return false;
            std::memcpy(data, archive.constData() + offset, size_t(size));
            return true;
        };
        // The same object goes to both calls: the first records in it what was unpacked ahead, the
        // second checks that against the directory. Only the second call decides the result, so
        // ahead must be new for each archive.
        CZipHelper().ExtractAhead(read, Dest(), ahead);
        return CZipHelper().ExtractArchive(Archive(), Dest(), CZipHelper::UnixTree, error, ahead);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // The mask also passes to the unzip process started later, so both trees are made under
        // the same one.
        umask(022);  // what unzip and a default QFile create: 0755 folders, 0644 files
    }

    // Also called directly by tests that unpack more than once per row. Removing a folder that
    // does not exist counts as success, so the first run needs nothing prepared.
    void init()
    {
        QVERIFY(QDir(Dest()).removeRecursively() && QDir(Canary()).removeRecursively());
        QVERIFY(QDir().mkpath(Dest()) && QDir().mkpath(Canary()));
    }

    // The destination swapped for a link after the caller checked it: nothing is written.
    void destinationThatIsALinkRefused()
    {
        for (const CZipHelper::ExtractMode mode : BothModes) {
            QVERIFY(QDir(Dest()).removeRecursively() && QFile::link(Canary(), Dest()));
            QString error;
            const bool extracted = Extract(ZipBytes({File("ok.txt", "fine")}), mode, &error);
            // The link is taken away before the checks, since a failed check returns at once and
            // would leave it to the next round. Removing it does not touch canary.
            QVERIFY(QFile::remove(Dest()) && QDir().mkpath(Dest()));
            QVERIFY(!extracted);
            QCOMPARE(error, "the destination " + Dest() + " is a link");
            QCOMPARE(QDir(Canary()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
    }

    void hostileArchiveRefused_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("unixOnly");  // links are only links in UnixTree mode
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("absent");  // below dest: not left behind

        const QByteArray canaryPath = Canary().toUtf8();
        auto names = [](const QString &name) { return ZipBytes({File("ok.txt", "fine"), File(name, "escaped")}); };
        QTest::newRow("parent") << names("../canary/x") << false << "entry ../canary/x leaves the destination" << "";
        QTest::newRow("parent after a folder") << names("a/../../canary/x") << false
                                               << "entry a/../../canary/x leaves the destination" << "";
        QTest::newRow("absolute") << names(Canary() + "/abs") << false
                                  << "entry " + Canary() + "/abs has an absolute name" << "";
        QTest::newRow("drive letter") << names("C:/x") << false << "entry C:/x has an absolute name" << "";
        QTest::newRow("backslash absolute") << names("\\canary\\x") << false
                                            << "entry \\canary\\x has an absolute name" << "";
        QTest::newRow("backslash parent") << names("..\\canary\\x") << false
                                          << "entry ..\\canary\\x leaves the destination" << "";
        QTest::newRow("empty name") << names("") << false << "entry with an empty name" << "";
        QTest::newRow("file where a folder is") << ZipBytes({File("d/x", "x"), File("d", "d")}) << false
                                                << "entry d would replace a folder" << "";
        QTest::newRow("folder where a file is") << ZipBytes({File("f", "f"), File("f/x", "x")}) << false
                                                << "entry f/x needs a folder where the file f is" << "f/x";
        QTest::newRow("FIFO") << ZipBytes({ZipEntry {"pipe", {}, 0010644}}) << false
                              << "entry pipe is a device, FIFO or socket" << "pipe";
        QTest::newRow("character device") << ZipBytes({ZipEntry {"dev/null", {}, 0020666}}) << false
                                          << "entry dev/null is a device, FIFO or socket" << "dev/null";

        ZipEntry secret = File("secret.txt", "s");
        secret.password = "pass";
        QTest::newRow("encrypted") << ZipBytes({secret}) << false << "entry secret.txt is encrypted" << "secret.txt";
        QTest::newRow("CRC mismatch") << ZipBytes({File("ok.txt", "fine"), Damaged("lib/data.txt", Damage::WrongCrc)})
                                      << false << "CRC error in lib/data.txt" << "lib/data.txt";
        QTest::newRow("deflate stream ends early")
            << ZipBytes({Damaged("lib/data.txt", Damage::EndsEarly)}) << false
            << "lib/data.txt is cut short: 1510 of 3021 bytes" << "lib/data.txt";
        QTest::newRow("data beyond the declared size")
            << ZipBytes({File("ok.txt", "fine"), Damaged("lib/data.txt", Damage::GoesOn)}) << false
            << "lib/data.txt holds more than its declared 3021 bytes" << "lib/data.txt";
        // Refused before anything is written: the first entry is not there either.
        QTest::newRow("entries sharing the archive's bytes") << SharedDataZip(3, 1 << 20) << false
                                                             << "entries b000 and b001 share bytes of the archive" << "b000";
        QTest::newRow("declared sizes beyond the free space (1000 entries of 4 GiB)")
            << LyingSizesZip(1000, 0xFFFFFFFE) << false << "needs 4096064 MiB, " << "e0000";
        QTest::newRow("not a deflate stream") << ZipBytes({Damaged("lib/data.txt", Damage::NotDeflate)}) << false
                                              << "corrupt data in lib/data.txt" << "lib/data.txt";
        const QByteArray whole = ZipBytes({File("a.txt", QByteArray(5000, 'a')), File("b.txt", "b")});
        QTest::newRow("archive cut short") << whole.left(whole.size() * 2 / 3) << false
                                           << "cannot open archive: not a ZIP file" << "";
        QTest::newRow("HTML page") << QByteArray("<html><body><h1>404 Not Found</h1></body></html>\n") << false
                                   << "cannot open archive: not a ZIP file" << "";

        QTest::newRow("link to /etc") << ZipBytes({Link("etc", "/etc")}) << true
                                      << "symbolic link etc -> /etc is not a plain relative path" << "etc";
        QTest::newRow("link to the outside") << ZipBytes({Link("out", "../canary")}) << true
                                             << "symbolic link out -> ../canary leads out of the package" << "out";
        QTest::newRow("link to the outside, absolute") << ZipBytes({Link("out", canaryPath)}) << true
                                                       << "symbolic link out -> " + Canary() << "out";
        QTest::newRow("file through a link") << ZipBytes({Folder("sub/"), Link("l", "sub"), File("l/x", "x")})
                                             << true << "entry l/x goes through the symbolic link l" << "l";
        QTest::newRow("link through a link, then up")
            << ZipBytes({Link("a/b/up", "../.."), Link("a/b/out", "up/../canary")}) << true
            << "symbolic link a/b/out -> up/../canary leads out of the package" << "a/b/out";
        // A ".." may only step out of a folder this archive makes: merged into one tree with a
        // package that makes "other" a link, it would climb from wherever that link leads.
        QTest::newRow("climbing out of a folder the package does not make")
            << ZipBytes({File("lib/libX.so", "elf"), Link("lib/up", "../other/../lib/libX.so")}) << true
            << "climbs with \"..\" out of other, which is no folder of this package" << "lib/up";
        // Versions/Current -> A, then a chain that leaves through it.
        QTest::newRow("chain through a framework link that leaves")
            << ZipBytes({File("Q.framework/Versions/A/Q", "q"), Link("Q.framework/Versions/Current", "A"),
                         Link("Q.framework/Q", "Versions/Current/../../../../canary")}) << true
            << "symbolic link Q.framework/Q -> Versions/Current/../../../../canary leads out of the package"
            << "Q.framework/Q";
        // The same chain where the case-insensitive disk of macOS takes "current" for "Current".
        QTest::newRow("chain through a link spelt otherwise that leaves")
            << ZipBytes({File("Q.framework/Versions/A/Q", "q"), Link("Q.framework/Versions/Current", "A"),
                         Link("Q.framework/Q", "Versions/current/../../../../canary")}) << true
            << "leads out of the package" << "Q.framework/Q";
        QTest::newRow("links in a loop")
            << ZipBytes({Link("a", "b/x"), Link("b", "a/y")}) << true << "goes through more than 40 links" << "a";
        QTest::newRow("folder of a link made earlier") << ZipBytes({File("l/x", "x"), Link("l", "sub")}) << true
                                                       << "entry l would replace a folder" << "";
    }

    void hostileArchiveRefused()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, unixOnly);
        QFETCH(QString, reason);
        QFETCH(QString, absent);
        QVERIFY(!archive.isEmpty());
        for (const CZipHelper::ExtractMode mode : BothModes) {
            if (unixOnly && mode != CZipHelper::UnixTree)
                continue;
            init();
            if (reason.startsWith("cannot open archive"))
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression("cannot open .*not a ZIP file"));
            QString error;
            QVERIFY2(!Extract(archive, mode, &error), qPrintable(PathsIn(Dest()).join(' ')));
            QVERIFY2(error.contains(reason), qPrintable(error));
            QCOMPARE(Outside(), (QStringList{"archive.zip", "canary", "dest"}));
            QCOMPARE(Snapshot(Canary()), QStringList());
            if (!absent.isEmpty())
                QVERIFY2(!QFileInfo(Dest() + "/" + absent).exists() && !QFileInfo(Dest() + "/" + absent).isSymLink(),
                         qPrintable(absent));
        }
    }

    void goodArchiveUnpacked_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("sameAsUnzip");

        QTest::newRow("nested files without folder entries")
            << ZipBytes({File("a/b/c.txt", "c"), File("a/d.txt", "d"), File("e.txt", "e")})
            << QStringList{"a = folder 755", "a/b = folder 755", "a/b/c.txt = file 644 c", "a/d.txt = file 644 d",
                           "e.txt = file 644 e"}
            << true;
        QTest::newRow("later entry overwrites") << ZipBytes({File("x.txt", "one"), File("x.txt", "two")})
                                                << QStringList{"x.txt = file 644 two"} << true;
        QTest::newRow("library link chain")
            << ZipBytes({File("lib/libX.so.5.14.2", "elf"), Link("lib/libX.so.5", "libX.so.5.14.2"),
                         Link("lib/libX.so", "libX.so.5"), Link("libX.so", "lib/libX.so"), Link("lib/here", ".")})
            << QStringList{"lib = folder 755",
                           "lib/here = link .", "lib/libX.so = link libX.so.5 reads elf",
                           "lib/libX.so.5 = link libX.so.5.14.2 reads elf", "lib/libX.so.5.14.2 = file 644 elf",
                           "libX.so = link lib/libX.so reads elf"}
            << true;
        QTest::newRow("link climbing inside the package")
            << ZipBytes({File("lib/libX.so", "elf"), Link("bin/libX.so", "../lib/libX.so")})
            << QStringList{"bin = folder 755", "bin/libX.so = link ../lib/libX.so reads elf", "lib = folder 755",
                           "lib/libX.so = file 644 elf"}
            << true;
        // A Qt framework: QtCore -> Versions/Current/QtCore goes through Versions/Current -> A.
        QTest::newRow("framework bundle")
            << ZipBytes({File("QtCore.framework/Versions/A/QtCore", "mach-o", 0100755),
                         File("QtCore.framework/Versions/A/Resources/Info.plist", "plist"),
                         Link("QtCore.framework/Versions/Current", "A"),
                         Link("QtCore.framework/QtCore", "Versions/Current/QtCore"),
                         Link("QtCore.framework/Resources", "Versions/Current/Resources")})
            << QStringList{"QtCore.framework = folder 755",
                           "QtCore.framework/QtCore = link Versions/Current/QtCore reads mach-o",
                           "QtCore.framework/Resources = link Versions/Current/Resources",
                           "QtCore.framework/Versions = folder 755",
                           "QtCore.framework/Versions/A = folder 755",
                           "QtCore.framework/Versions/A/QtCore = file 755 mach-o",
                           "QtCore.framework/Versions/A/Resources = folder 755",
                           "QtCore.framework/Versions/A/Resources/Info.plist = file 644 plist",
                           "QtCore.framework/Versions/Current = link A"}
            << true;
        QTest::newRow("later link replaces a file") << ZipBytes({File("x", "first"), File("y", "why"), Link("x", "y")})
                                                    << QStringList{"x = link y reads why", "y = file 644 why"} << true;
        // unzip makes its links last whatever their place; here the archive order holds.
        QTest::newRow("later file replaces a link") << ZipBytes({File("y", "why"), Link("x", "y"), File("x", "later")})
                                                    << QStringList{"x = file 644 later", "y = file 644 why"} << false;
        // Links are compared without case only to refuse paths through them.
        QTest::newRow("file named like a link in other case") << ZipBytes({File("y", "why"), Link("x", "y"), File("X", "X")})
                                                              << QStringList{"X = file 644 X", "x = link y reads why",
                                                                             "y = file 644 why"}
                                                              << true;
        QTest::newRow("folder entries, dot components, climbing inside")
            << ZipBytes({Folder("docs/"), Folder("empty/"), File("./docs//readme.txt", "r"), File("a/../b.txt", "b")})
            << QStringList{"b.txt = file 644 b", "docs = folder 755", "docs/readme.txt = file 644 r",
                           "empty = folder 755"}
            << false;
        ZipEntry utf8 = File("Ünïcode/файл.txt", "utf-8");
        utf8.utf8Name = true;
        QTest::newRow("names in code page 866 and UTF-8")
            << ZipBytes({File("Описание/Сцена.txt", "cp866"), utf8})
            << QStringList{"Ünïcode = folder 755", "Ünïcode/файл.txt = file 644 utf-8", "Описание = folder 755",
                           "Описание/Сцена.txt = file 644 cp866"}
            << false;
        QTest::newRow("empty archive") << ZipBytes({}) << QStringList() << false;
    }

    void goodArchiveUnpacked()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, tree);
        QFETCH(bool, sameAsUnzip);
        QVERIFY(!archive.isEmpty());
        QString error;
        QVERIFY2(Extract(archive, CZipHelper::UnixTree, &error), qPrintable(error));
        QCOMPARE(Snapshot(Dest()), tree);
        // The canonical path also resolves links above dest, such as a linked temporary folder.
        // The added slash keeps a neighbour whose name merely starts with dest from matching.
        const QString inside = QFileInfo(Dest()).canonicalFilePath() + "/";
        for (QDirIterator it(Dest(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString resolved = QFileInfo(it.next()).canonicalFilePath();
            // The second condition admits a link that leads to dest itself, whose resolved path
            // has no slash at the end.
            QVERIFY2(resolved.startsWith(inside) || resolved + "/" == inside, qPrintable(it.filePath()));
        }
        if (sameAsUnzip) {
            const QString unzipped = m_work.path() + "/unzip";
            // -o overwrites without asking; otherwise the rows with a repeated name would wait for
            // an answer. The check also fails if unzip is not installed.
            QCOMPARE(QProcess::execute("unzip", {"-o", "-q", Archive(), "-d", unzipped}), 0);
            QCOMPARE(Snapshot(unzipped), tree);
            // Outside() lists the whole work folder, so a tree left here would make later tests
            // fail.
            QVERIFY(QDir(unzipped).removeRecursively());
        }
    }

    // Whatever part of an archive had arrived when the unpack ahead ran, the result is the
    // one of the unpack after the transfer alone.
    void unpackAheadGivesTheSameTree_data() { goodArchiveUnpacked_data(); }

    void unpackAheadGivesTheSameTree()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, tree);
        // An archive of 300 bytes is tried with 0, 100, 150 and 300 bytes arrived: nothing ahead,
        // two breaks at arbitrary points, and everything ahead.
        for (const int arrived : {0, archive.size() / 3, archive.size() / 2, archive.size()}) {
            init();
            QString error;
            CZipAhead ahead;
            QVERIFY2(ExtractArriving(archive, arrived, &error, &ahead), qPrintable(error));
            QCOMPARE(Snapshot(Dest()), tree);
        }
    }

    // Hostile archives are refused with the same reason, and nothing lands outside, when their
    // leading entries were unpacked ahead. A link's target unpacked ahead is a plain file in
    // the folder the caller discards; no link is made.
    void hostileArchiveUnpackedAheadRefused_data() { hostileArchiveRefused_data(); }

    void hostileArchiveUnpackedAheadRefused()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QFETCH(QString, absent);
        if (reason.startsWith("cannot open archive"))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("cannot open .*not a ZIP file"));
        QString error;
        CZipAhead ahead;
        QVERIFY2(!ExtractArriving(archive, archive.size(), &error, &ahead), qPrintable(PathsIn(Dest()).join(' ')));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(Outside(), (QStringList{"archive.zip", "canary", "dest"}));
        QCOMPARE(Snapshot(Canary()), QStringList());
        if (!absent.isEmpty())
            QVERIFY2(!QFileInfo(Dest() + "/" + absent).isSymLink(), qPrintable(absent));
    }

    // The central directory is the authority: an entry unpacked ahead from a local header that
    // it contradicts, or does not list at all, fails the archive; a header that leaves its
    // sizes to a data descriptor is left to the unpack after the transfer.
    void unpackAheadCheckedAgainstTheDirectory_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");  // empty: unpacked, nothing of it ahead
        const QByteArray good = ZipBytes({File("a.txt", "alpha"), File("b.txt", "beta")});
        QByteArray renamed = good;
        // A local header has 30 fixed bytes before the name. Changing one letter keeps every
        // offset valid, and the copy of the name in the directory stays as it was.
        renamed[30] = 'x';  // the first local header's name: "x.txt", the directory says "a.txt"
        QTest::newRow("local name differs") << renamed << "entry x.txt as unpacked ahead is not the one the archive's directory lists";
        // An entry put before a whole archive: readers find the archive by its end, so it is
        // not in the directory.
        const QByteArray stray = ZipBytes({File("stray.txt", "not listed")});
        // The first central header marks the end of the local header and data of stray.txt, so the
        // part before it is an entry that no directory lists.
        const int strayEnd = stray.indexOf("PK\x01\x02");
        QTest::newRow("entry before the archive") << stray.left(strayEnd) + good
                                                  << "entry stray.txt as unpacked ahead is not in the archive's directory";
        QByteArray streamed = good;
        for (int at = 0; at >= 0 && at < strayEnd; at = streamed.indexOf("PK\x03\x04", at + 4)) {
            // Offset 6 is the low byte of the flags. The 12 bytes from offset 14 are the CRC, the
            // compressed and the uncompressed size, 4 bytes each. The directory keeps the true
            // values, so the later unpack still succeeds.
            streamed[at + 6] = char(streamed[at + 6] | 0x08);  // data descriptor flag, sizes and CRC zero
            streamed.replace(at + 14, 12, QByteArray(12, '\0'));
        }
        QTest::newRow("sizes in a data descriptor") << streamed << "";
    }

    void unpackAheadCheckedAgainstTheDirectory()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QString error;
        CZipAhead ahead;
        const bool unpacked = ExtractArriving(archive, archive.size(), &error, &ahead);
        if (reason.isEmpty()) {
            QVERIFY2(unpacked, qPrintable(error));
            // No recorded entry shows that the tree came from the unpack after the transfer.
            QCOMPARE(ahead.entries.size(), 0);
            QCOMPARE(Snapshot(Dest()), (QStringList{"a.txt = file 644 alpha", "b.txt = file 644 beta"}));
        } else {
            QVERIFY(!unpacked);
            QCOMPARE(error, reason);
        }
    }

    // Archives as publishers make them, by the real tools, unpacked as bsdtar unpacks them
    // (names as bytes, contents, execute bits, links); macOS metadata is left out. An archive
    // this installer cannot unpack is refused by name before anything is written: the entry it
    // refuses comes last.
    void publisherToolsArchive_data()
    {
        QTest::addColumn<QString>("script");  // makes out.zip in the tools folder
        QTest::addColumn<QString>("named");   // a path the unpacked tree must hold, or the reason of a refusal
        QTest::addColumn<bool>("refused");

        const QString tree = SourceTree;
        QTest::newRow("zip -y") << tree + " && zip -q -r -y ../out.zip ." << "Café Menü/readme.txt" << false;
        QTest::newRow("zip, links followed") << tree + " && zip -q -r ../out.zip ." << "lib/libX.so" << false;
        QTest::newRow("zip -fz (Zip64)") << tree + " && zip -q -r -y -fz ../out.zip ." << "Café Menü/readme.txt" << false;
        // zip -fd cannot store a link (-y) with a data descriptor: links followed.
        QTest::newRow("zip -fd (data descriptors)") << tree + " && zip -q -r -fd ../out.zip ." << "Café Menü/readme.txt"
                                                   << false;
        QTest::newRow("zip piped") << tree + " && zip -q -r -y - . > ../out.zip" << "Café Menü/readme.txt" << false;
        QTest::newRow("7z default") << tree + " && 7z a -tzip -bd ../out.zip . >/dev/null" << "Café Menü/readme.txt" << false;
        QTest::newRow("bsdtar") << tree + " && bsdtar -c --format zip -f ../out.zip ." << "Café Menü/readme.txt" << false;
        QTest::newRow("python, UTF-8 flag and Zip64") << Python(PythonUtf8AndZip64) << "Café Menü/big.txt" << false;
        QTest::newRow("python into a pipe") << "python3 - <<'PYTHON' | cat > out.zip\n" + QString(PythonIntoPipe) + "PYTHON\n"
                                            << "Описание/Сцена.txt" << false;
        QTest::newRow("python, Unicode path field") << Python(UnicodePathField) << "Café Menü.txt" << false;
        QTest::newRow("ditto bundle") << Python(QString(PythonPlainNames) + DittoBundle)
                                      << QString("Kestrel.app/Contents/Resources/Café Menü.txt").normalized(QString::NormalizationForm_D)
                                      << false;

        QTest::newRow("zip -Z bzip2") << tree + " && zip -q -r -y -Z bzip2 ../out.zip ." << "data/seq.txt" << false;
        QTest::newRow("7z bzip2") << SevenZipLast("-mm=BZip2") << "data/seq.txt" << false;
        QTest::newRow("7z LZMA") << SevenZipLast("-mm=LZMA") << "data/seq.txt" << false;
        QTest::newRow("python, bzip2 and LZMA") << Python(PythonBzip2AndLzma) << "Café Menü/seq.txt" << false;

        const QString cannot = "entry data/seq.txt uses %1, which this installer cannot unpack; repack it with deflate";
        QTest::newRow("7z Deflate64") << SevenZipLast("-mm=Deflate64") << cannot.arg("Deflate64 (method 9)") << true;
        QTest::newRow("7z PPMd") << SevenZipLast("-mm=PPMd") << cannot.arg("PPMd (method 98)") << true;
        QTest::newRow("7z AES") << SevenZipLast("-psecret -mem=AES256") << "entry data/seq.txt is encrypted (AES)" << true;
        QTest::newRow("7z ZipCrypto") << SevenZipLast("-psecret") << "entry data/seq.txt is encrypted (ZipCrypto)" << true;
    }

    void publisherToolsArchive()
    {
        QFETCH(QString, script);
        QFETCH(QString, named);
        QFETCH(bool, refused);
        const QString tools = m_work.path() + "/tools";
        QVERIFY(QDir(tools).removeRecursively() && QDir().mkpath(tools));
        QProcess shell;
        shell.setWorkingDirectory(tools);
        shell.start("sh", {"-ec", script});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        QString error;
        const bool unpacked = CZipHelper().ExtractArchive(tools + "/out.zip", Dest(), CZipHelper::UnixTree, &error);
        if (refused) {
            QVERIFY(!unpacked);
            QVERIFY2(error.startsWith(named), qPrintable(error));
            QCOMPARE(Snapshot(Dest()), QStringList());
        } else {
            QVERIFY2(unpacked, qPrintable(error));
            const QString reference = tools + "/ref";
            QVERIFY(QDir().mkpath(reference));
            QCOMPARE(QProcess::execute("bsdtar", {"-x", "--no-same-permissions", "-f", tools + "/out.zip", "-C", reference}), 0);
            QVERIFY(QDir(reference + "/__MACOSX").removeRecursively());
            for (QDirIterator it(reference, {"._*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
                QVERIFY(QFile::remove(it.next()));
            QCOMPARE(Snapshot(Dest()), Snapshot(reference));
            QVERIFY2(QFileInfo::exists(Dest() + "/" + named), qPrintable(PathsIn(Dest()).join(' ')));
            // The same while the archive arrives, its first half unpacked ahead.
            init();
            const QByteArray bytes = ReadAll(tools + "/out.zip");
            CZipAhead ahead;
            QVERIFY2(ExtractArriving(bytes, bytes.size() / 2, &error, &ahead), qPrintable(error));
            QCOMPARE(Snapshot(Dest()), Snapshot(reference));
        }
        QVERIFY(QDir(tools).removeRecursively());
    }

    // bzip2 and LZMA data spoilt after packing (one byte turned over, the entry's packed size
    // halved in both headers, LZMA properties asking for a huge dictionary) fails its entry, and
    // the entry's file does not stay.
    void damagedPackedData_data()
    {
        QTest::addColumn<QString>("method");  // zipfile's name for it
        QTest::addColumn<QString>("damage");  // "turned", "cut" or "dictionary"
        QTest::addColumn<QString>("reason");

        QTest::newRow("bzip2, a byte turned") << "ZIP_BZIP2" << "turned" << "corrupt data in seq.txt (error -4)";
        QTest::newRow("bzip2, cut short") << "ZIP_BZIP2" << "cut" << "corrupt data in seq.txt (the stream does not end)";
        QTest::newRow("LZMA, a byte turned") << "ZIP_LZMA" << "turned" << "corrupt data in seq.txt (error 9)";
        QTest::newRow("LZMA, cut short") << "ZIP_LZMA" << "cut" << "corrupt data in seq.txt (the stream does not end)";
        // Properties that ask for a dictionary of 1 GiB for an entry said to unpack to 520 MiB.
        QTest::newRow("LZMA, dictionary too large")
            << "ZIP_LZMA" << "dictionary"
            << "seq.txt needs an LZMA dictionary of 520 MiB to unpack, more than this installer gives (512 MiB); "
               "repack it with deflate";
    }

    void damagedPackedData()
    {
        QFETCH(QString, method);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString script = QString("import zipfile\n"
                                       "seq = ''.join('%d\\n' % i for i in range(1, 20001)).encode()\n"
                                       "info = zipfile.ZipInfo('seq.txt')\n"
                                       "info.external_attr = 0o100644 << 16\n"
                                       "info.compress_type = zipfile.%1\n"
                                       "with zipfile.ZipFile('archive.zip', 'w') as z:\n"
                                       "    z.writestr(info, seq)\n"
                                       "packed = zipfile.ZipFile('archive.zip').infolist()[0].compress_size\n"
                                       "b = bytearray(open('archive.zip', 'rb').read())\n"
                                       "central = b.rfind(b'PK\\x01\\x02')\n"
                                       "data = 30 + len('seq.txt')\n"
                                       "if '%2' == 'turned':\n"
                                       "    b[data + packed // 2] ^= 0xff\n"
                                       "elif '%2' == 'dictionary':\n"
                                       "    b[data + 5:data + 9] = (1 << 30).to_bytes(4, 'little')\n"
                                       "    b[22:26] = b[central + 24:central + 28] = (520 << 20).to_bytes(4, 'little')\n"
                                       "else:\n"
                                       "    b[18:22] = b[central + 20:central + 24] = (packed // 2).to_bytes(4, 'little')\n"
                                       "open('archive.zip', 'wb').write(b)\n")
                                   .arg(method, damage);
        QProcess python;
        python.setWorkingDirectory(m_work.path());
        python.start("python3", {"-c", script});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QString error;
        QVERIFY(!CZipHelper().ExtractArchive(Archive(), Dest(), CZipHelper::UnixTree, &error));
        QCOMPARE(error, reason);
        QCOMPARE(Snapshot(Dest()), QStringList());
    }

    // Unpacked for Windows, an entry deeper than the 100 characters the folder page keeps room for
    // is refused before anything is written; one of exactly 100 is unpacked.
    void windowsEntryDepth_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("error");  // empty: unpacked

        QTest::newRow("exactly 100 characters") << "Docs/" + QString(95, 'a') << "";
        QTest::newRow("101 characters") << "Docs/" + QString(96, 'a')
                                        << "entry Docs/" + QString(96, 'a') + " (101 characters) is deeper than the "
                                           "100 characters a path in a Windows package may have; shorten it";
    }

    void windowsEntryDepth()
    {
        QFETCH(QString, entry);
        QFETCH(QString, error);
        QVERIFY(WriteBytes(Archive(), ZipBytes({File("first.txt", "f"), File(entry, "deep")})));
        QString why;
        QCOMPARE(CZipHelper().ExtractArchive(Archive(), Dest(), CZipHelper::PlainFiles, &why), error.isEmpty());
        QCOMPARE(why, error);
        QCOMPARE(Snapshot(Dest()).isEmpty(), !error.isEmpty());
    }

    // The publisher's check runs the extractor's own pass and lists every problem of a package,
    // one line each with its fix; macOS metadata is listed apart, as skipped.
    void entryCheckListsEveryProblem_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<QStringList>("skipped");

        ZipEntry secret = File("secret.txt", "s");
        secret.password = "pass";
        QByteArray ppmd = ZipBytes({File("ok.txt", "fine"), File("scene.bin", "packed")});
        ppmd[8] = 98;  // the first local header's method; the directory's follows
        ppmd[ppmd.indexOf("PK\x01\x02") + 10] = 98;
        QTest::newRow("every kind on Linux and macOS")
            << ZipBytes({File("../up.txt", "x"), File("/abs.txt", "x"), secret, ZipEntry {"pipe", {}, 0010644},
                         Link("out", "../../etc"), File("__MACOSX/._a.txt", "meta"), File("a.txt", "a"),
                         File("docs/._a.txt", "meta")})
            << int(CZipHelper::UnixTree)
            << QStringList{"entry ../up.txt leaves the destination; repack it with names relative to the package's top folder",
                           "entry /abs.txt has an absolute name; repack it with names relative to the package's top folder",
                           "entry secret.txt is encrypted (ZipCrypto); repack it without a password",
                           "entry pipe is a device, FIFO or socket; leave it out of the package",
                           "symbolic link out -> ../../etc leads out of the package; make the link relative, leading to "
                           "a place inside the package"}
            << QStringList{"__MACOSX/._a.txt", "docs/._a.txt"};
        QTest::newRow("method") << ppmd << int(CZipHelper::UnixTree)
                                << QStringList{"entry ok.txt uses PPMd (method 98), which this installer cannot unpack; "
                                               "repack it with deflate"}
                                << QStringList();
        QTest::newRow("names Windows refuses")
            << ZipBytes({File("aux.txt", "x"), File("notes:v2.txt", "x"), Link("l", "x")}) << int(CZipHelper::PlainFiles)
            << QStringList{"entry aux.txt cannot be unpacked on Windows: the name is a device name on Windows; rename it",
                           "entry notes:v2.txt cannot be unpacked on Windows: the name has the character :; rename it"}
            << QStringList();
    }

    void entryCheckListsEveryProblem()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, mode);
        QFETCH(QStringList, problems);
        QFETCH(QStringList, skipped);
        QVERIFY(WriteBytes(Archive(), archive));
        CZipReader reader(Archive());
        QString error;
        QVERIFY2(reader.Open(&error), qPrintable(error));
        CZipEntryCheck check(reader, CZipHelper::ExtractMode(mode));
        check.Run(false);
        QCOMPARE(check.Problems(), problems);
        QCOMPARE(check.Skipped(), skipped);
    }

    // What macOS needs of an application bundle, judged alike in the archive (the publisher's
    // check) and in the tree unpacked from it (the macOS installation).
    void bundleProgramProblems_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("problems");

        const QString noBit = "the bundle's program %1 has no execute bit (a package made on Windows?); repack it "
                              "where the bit is kept (chmod +x, then zip -y on macOS or Linux)";
        const QString missing = "the bundle's program %1 is missing; the bundle cannot be started; repack it with its program";
        const QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                                 "<string>Kestrel</string><key>CFBundleExecutable</key><string>KestrelBin</string>"
                                 "</dict></plist>";
        QTest::newRow("program with its execute bit")
            << ZipBytes({File("Kestrel.app/Contents/MacOS/Kestrel", "mach-o", 0100755),
                         File("Kestrel.app/Contents/Resources/a.txt", "a")})
            << QStringList();
        QTest::newRow("program without its execute bit")
            << ZipBytes({File("Kestrel.app/Contents/MacOS/Kestrel", "mach-o", 0100644)})
            << QStringList{noBit.arg("Kestrel.app/Contents/MacOS/Kestrel")};
        QTest::newRow("package made on Windows") << ZipBytes({FromMsDos("Kestrel.app/Contents/MacOS/Kestrel", 0)})
                                                 << QStringList{noBit.arg("Kestrel.app/Contents/MacOS/Kestrel")};
        QTest::newRow("program missing") << ZipBytes({Folder("Kestrel.app/"), File("Kestrel.app/Contents/PkgInfo", "APPL")})
                                         << QStringList{missing.arg("Kestrel.app/Contents/MacOS/Kestrel")};
        QTest::newRow("program named by Info.plist")
            << ZipBytes({File("Kestrel.app/Contents/Info.plist", plist),
                         File("Kestrel.app/Contents/MacOS/KestrelBin", "mach-o", 0100755)})
            << QStringList();
        QTest::newRow("program named by Info.plist missing")
            << ZipBytes({File("Kestrel.app/Contents/Info.plist", plist),
                         File("Kestrel.app/Contents/MacOS/Kestrel", "mach-o", 0100755)})
            << QStringList{missing.arg("Kestrel.app/Contents/MacOS/KestrelBin")};
        QTest::newRow("nested helper without its execute bit")
            << ZipBytes({File("Kestrel.app/Contents/MacOS/Kestrel", "mach-o", 0100755),
                         File("Kestrel.app/Contents/Helpers/Render.app/Contents/MacOS/Render", "mach-o", 0100644)})
            << QStringList{noBit.arg("Kestrel.app/Contents/Helpers/Render.app/Contents/MacOS/Render")};
        QTest::newRow("program through a link")
            << ZipBytes({File("Kestrel.app/Contents/MacOS/Kestrel-3.2", "mach-o", 0100755),
                         Link("Kestrel.app/Contents/MacOS/Kestrel", "Kestrel-3.2")})
            << QStringList();
        // A binary Info.plist cannot be read here: that bundle is not judged.
        QTest::newRow("binary Info.plist") << ZipBytes({File("Kestrel.app/Contents/Info.plist", "bplist00\xd1\x01\x02")})
                                           << QStringList();
    }

    void bundleProgramProblems()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, problems);
        QVERIFY(WriteBytes(Archive(), archive));
        CZipReader reader(Archive());
        QString error;
        QVERIFY2(reader.Open(&error), qPrintable(error));
        CZipEntryCheck check(reader, CZipHelper::UnixTree);
        check.Run(false);
        QCOMPARE(check.Problems(), QStringList());
        QCOMPARE(check.BundleProblems(), problems);
        QVERIFY2(CZipHelper().ExtractArchive(Archive(), Dest(), CZipHelper::UnixTree, &error), qPrintable(error));
        QCOMPARE(BundleProgramProblemsIn(Dest()), problems);
    }

    // Only two results occur: 0755 for folders and for files their owner may execute, 0644 for
    // other files. The rows show that nothing else in the stored mode gets through.
    void unixModes_data()
    {
        QTest::addColumn<ZipEntry>("entry");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");

        QTest::newRow("executable") << File("run.sh", "#!/bin/sh\n", 0100755) << "run.sh" << 0755;
        // The execute bit of the owner is enough to give it to everybody: 0700 becomes 0755.
        QTest::newRow("owner may execute") << File("run.sh", "#!/bin/sh\n", 0100700) << "run.sh" << 0755;
        QTest::newRow("plain file") << File("a.txt", "a", 0100644) << "a.txt" << 0644;
        QTest::newRow("read-only file") << File("a.txt", "a", 0100400) << "a.txt" << 0644;
        QTest::newRow("setuid stripped") << File("tool", "x", 0104755) << "tool" << 0755;
        QTest::newRow("setgid and group write stripped") << File("tool", "x", 0102775) << "tool" << 0755;
        QTest::newRow("world-writable file") << File("a.txt", "a", 0100666) << "a.txt" << 0644;
        QTest::newRow("sticky world-writable folder") << Folder("shared/", 041777) << "shared" << 0755;
        QTest::newRow("private folder") << Folder("private/", 040700) << "private" << 0755;
        // The path is the folder, which has no entry of its own; the 0600 of the file must not
        // affect it.
        QTest::newRow("folder made for a file") << File("deep/a.txt", "a", 0100600) << "deep" << 0755;
        // Not made on Unix: what the high bits hold is no mode.
        QTest::newRow("file from MS-DOS") << FromMsDos("a.exe", 0104777) << "a.exe" << 0644;
        QTest::newRow("folder from MS-DOS") << FromMsDos("dos/", 0) << "dos" << 0755;
    }

    void unixModes()
    {
        QFETCH(ZipEntry, entry);
        QFETCH(QString, path);
        QFETCH(int, mode);
        QString error;
        QVERIFY2(Extract(ZipBytes({entry}), CZipHelper::UnixTree, &error), qPrintable(error));
        // Both sides are compared as octal text so that a failure prints readable modes.
        QCOMPARE(QString::number(ModeOf(Dest() + "/" + path), 8), QString::number(mode, 8));
    }

    // What already is in the destination: a file is replaced by a new one (never written in
    // place), a link in the way of a folder refuses the archive.
    void existingTarget_data()
    {
        QTest::addColumn<QString>("existing");  // "hard", "symbolic" link to canary/keep.txt, "folder link" to canary
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("reason");    // empty: unpacks

        QTest::newRow("hard link to a file outside") << "hard" << "x.txt" << "";
        QTest::newRow("symbolic link to a file outside") << "symbolic" << "x.txt" << "";
        // The link bears the name that the entry needs as a folder, so following it would put
        // inner.txt into canary.
        QTest::newRow("symbolic link to a folder outside") << "folder link" << "x.txt/inner.txt"
                                                           << "entry x.txt/inner.txt goes through the symbolic link x.txt";
    }

    void existingTarget()
    {
        QFETCH(QString, existing);
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        const QByteArray archive = ZipBytes({File(entry, "new")});
        for (const CZipHelper::ExtractMode mode : BothModes) {
            // Each mode needs its own fresh link, since a successful unpack replaces the one in
            // dest. This empties canary too, so keep.txt is written again.
            init();
            const QString keep = Canary() + "/keep.txt";
            QVERIFY(WriteBytes(keep, "canary"));
            const QByteArray target = QFile::encodeName(Dest() + "/x.txt");
            // QFile::link() makes symbolic links only, so the hard link takes the system call. It
            // works because both folders lie on the same file system.
            if (existing == "hard")
                QCOMPARE(::link(QFile::encodeName(keep).constData(), target.constData()), 0);
            else
                QVERIFY(QFile::link(existing == "symbolic" ? keep : Canary(), Dest() + "/x.txt"));
            QString error;
            // An empty reason expects success, any other a refusal. The check of the text after it
            // holds trivially for an empty reason.
            QCOMPARE(Extract(archive, mode, &error), reason.isEmpty());
            QVERIFY2(error.contains(reason), qPrintable(error));
            // Opening x.txt and writing in place would change keep.txt through either kind of
            // link, so its old content shows that a new file was made.
            QCOMPARE(Snapshot(Canary()), QStringList{"keep.txt = file 644 canary"});
            if (reason.isEmpty())
                QCOMPARE(Snapshot(Dest()), QStringList{"x.txt = file 644 new"});
        }
    }

    void fullDiskFails()
    {
        const QByteArray archive = ZipBytes({File("small.txt", "fits"), File("lib/big.bin", QByteArray(3 << 20, 'b'))});
        // Written before the limit is lowered, so that only the unpacking can run into it.
        QVERIFY(WriteBytes(Archive(), archive));
        QString error;
        bool extracted = true;
        {
            // 512 KiB lets small.txt through and stops the 3 MiB file. The block ends before the
            // checks, so the normal limit is back by then.
            FileSizeLimit limit(512 * 1024);
            QVERIFY(limit.IsActive());
            extracted = CZipHelper().ExtractArchive(Archive(), Dest(), CZipHelper::UnixTree, &error);
        }
        QVERIFY(!extracted);
        QCOMPARE(error, QString("write failed for lib/big.bin: File too large"));
        // The partly written big.bin is gone, but what was unpacked before it stays, including its
        // folder. A failed unpack does not clean the destination.
        QCOMPARE(Snapshot(Dest()), (QStringList{"lib = folder 755", "small.txt = file 644 fits"}));
    }

    // The Windows form unpacks beside the archive: default permissions, links as plain files.
    void windowsFormUnpacksBesideArchive()
    {
        const QString archive = Dest() + "/Common.zip";
        QVERIFY(WriteBytes(archive, ZipBytes({File("run.sh", "#!/bin/sh\n", 0100755), File("libX.so.5", "elf"),
                                              Link("libX.so", "libX.so.5"), File("Tools/convert.dat", "c")})));
        // With the path alone, the files go into the folder of the archive.
        QVERIFY(CZipHelper().ExtractArchive(archive));
        // The archive lies in the folder being listed and would otherwise appear in the snapshot.
        QVERIFY(QFile::remove(archive));
        // The script has lost its execute bits, and libX.so is a plain file whose content is the
        // target text of the link.
        QCOMPARE(Snapshot(Dest()), (QStringList{"Tools = folder 755",
                                                "Tools/convert.dat = file 644 c", "libX.so = file 644 libX.so.5",
                                                "libX.so.5 = file 644 elf", "run.sh = file 644 #!/bin/sh\n"}));
    }
};

// A core application without a window system is enough, so the tests also run where there is no
// display.
QTEST_GUILESS_MAIN(TestZipHelper)
#include "tst_ziphelper.moc"
