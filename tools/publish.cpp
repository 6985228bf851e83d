// The publisher's tool (installed as vxsetup-publish), run on the server tree before it goes
// online:
//   vxsetup-publish keygen KEYFILE                     a key pair; prints the public key line
//   vxsetup-publish check TREE                         what the installer would miss or refuse
//   vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--channel NAME]
//   vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]   the same items, a new serial
//   vxsetup-publish keylist TREE --root KEYFILE... [--sign-key PUBFILE...] [--valid DAYS]
//                   [--revoke KEYID...] [--next-root PUBFILE...] [--threshold M]
//   vxsetup-publish rotate TREE --sign-key PUBFILE --root KEYFILE... [--valid DAYS]
//   vxsetup-publish revoke TREE KEYID --root KEYFILE...
// TREE is the folder that holds "Setup_install/". Exit codes: 0 done, 1 a problem (named on
// standard error), 2 a wrong command line.
#include "download/CEd25519Key.h"
#include "download/CManifest.h"
#include "tools/CKeyListSigner.h"
#include "tools/CServerTreeCheck.h"
#include "tools/CTreeSigner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QMultiMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int DefaultExpiresDays = 7;
const int DefaultKeyValidDays = 365;

int Usage()
{
    std::fprintf(stderr, "usage: vxsetup-publish keygen KEYFILE\n"
                         "       vxsetup-publish check TREE\n"
                         "       vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--channel NAME]\n"
                         "       vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]\n"
                         "       vxsetup-publish keylist TREE --root KEYFILE... [--sign-key PUBFILE...] [--valid DAYS]\n"
                         "                       [--revoke KEYID...] [--next-root PUBFILE...] [--threshold M]\n"
                         "       vxsetup-publish rotate TREE --sign-key PUBFILE --root KEYFILE... [--valid DAYS]\n"
                         "       vxsetup-publish revoke TREE KEYID --root KEYFILE...\n"
                         "TREE is the folder that holds Setup_install/. DAYS: %d unless told, at most %d.\n"
                         "NAME: the installers' channel; the published manifest's, or stable for a first one.\n",
                 DefaultExpiresDays, CManifest::MaxValidDays);
    return 2;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(text));
    return 1;
}

// The private key is made readable by its owner alone from the start, and never written over
// an existing file (or through a link).
int KeyGen(const QString &keyFile)
{
    const CEd25519Key key = CEd25519Key::Generate();
    const QByteArray pem = key.PrivatePem();
    if (pem.isEmpty())
        return Fail("no key could be made");
    const int fd = open(QFile::encodeName(keyFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(QString("cannot create %1: %2").arg(keyFile, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = fchmod(fd, 0600) == 0 && write(fd, pem.constData(), size_t(pem.size())) == pem.size();
    if (close(fd) != 0 || !written) {
        unlink(QFile::encodeName(keyFile).constData());
        return Fail("cannot write " + keyFile);
    }
    std::printf("%s\n", qPrintable(key.PublicLine()));
    return 0;
}

int Check(const QString &tree)
{
    const QStringList problems = CServerTreeCheck(tree).Problems();
    for (const QString &problem : problems)
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    if (!problems.isEmpty())
        return 1;
    std::printf("%s: ready for the installer\n", qPrintable(tree));
    return 0;
}

// The key file must be a regular file that only its owner can read or change.
QString KeyFileProblem(const QString &path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "cannot read the key file " + path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return "the key file " + path + " is not a plain file";
    if (info.st_mode & 077)
        return QString("others may read or change the key file %1 (mode %2): chmod 600 it, and make a new key if "
                       "anyone else could have read it")
            .arg(path)
            .arg(info.st_mode & 0777, 4, 8, QChar('0'));
    return QString();
}

// "--key FILE --expires DAYS ..." as option → value; false for anything not allowed or given twice.
bool ParseOptions(const QStringList &options, const QStringList &allowed, QMap<QString, QString> *values)
{
    if (options.size() % 2 != 0)
        return false;
    for (int i = 0; i < options.size(); i += 2) {
        if (!allowed.contains(options[i]) || values->contains(options[i]))
            return false;
        values->insert(options[i], options[i + 1]);
    }
    return true;
}

int SignOrRefresh(const QString &command, const QString &tree, const QStringList &options)
{
    QMap<QString, QString> values;
    const QStringList allowed = command == "sign" ? QStringList{"--key", "--expires", "--channel"}
                                                  : QStringList{"--key", "--expires"};
    bool daysOk = true;
    if (!ParseOptions(options, allowed, &values) || !values.contains("--key"))
        return Usage();
    const int expiresDays = values.contains("--expires") ? values["--expires"].toInt(&daysOk) : DefaultExpiresDays;
    if (!daysOk || expiresDays < 1)
        return Usage();
    if (expiresDays > CManifest::MaxValidDays) {
        std::fprintf(stderr, "vxsetup-publish: --expires is at most %d days (installers refuse a manifest valid for "
                             "longer): publish it again with refresh instead\n",
                     CManifest::MaxValidDays);
        return 2;
    }
    const QString keyPath = values["--key"];
    const QString keyProblem = KeyFileProblem(keyPath);
    if (!keyProblem.isEmpty())
        return Fail("not signed: " + keyProblem);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail("cannot read the key file " + keyPath);
    if (command == "sign") {
        const QStringList problems = CServerTreeCheck(tree).Problems();
        if (!problems.isEmpty()) {
            for (const QString &problem : problems)
                std::fprintf(stderr, "%s\n", qPrintable(problem));
            return Fail("not signed: the tree has problems (see above)");
        }
    }
    CTreeSigner signer(tree, keyFile.readAll());
    signer.SetCounterFile(keyPath + ".serial");
    signer.SetChannel(values.value("--channel"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString error = command == "sign" ? signer.Sign(expiresDays, now) : signer.Refresh(expiresDays, now);
    for (const QString &warning : signer.Warnings())
        std::fprintf(stderr, "vxsetup-publish: warning: %s\n", qPrintable(warning));
    if (!error.isEmpty())
        return Fail("not signed: " + error);
    std::printf("%s: serial %lld, %d items, expires %s\n", qPrintable(signer.ManifestPath()),
                static_cast<long long>(signer.Serial()), signer.ItemCount(),
                qPrintable(now.addDays(expiresDays).toString("yyyy-MM-dd HH:mm 'UTC'")));
    return 0;
}

// The public key lines of a file (what keygen prints; "#" lines are comments).
QStringList PublicLines(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return QStringList();
    }
    QStringList lines;
    for (const QString &line : QString::fromLatin1(file.readAll()).split('\n')) {
        const QString word = line.trimmed().section(' ', 0, 0);
        if (!word.isEmpty() && !word.startsWith('#'))
            lines << word;
    }
    if (lines.isEmpty())
        *error = path + " holds no public key line";
    return lines;
}

int KeyList(const QString &tree, const QStringList &options)
{
    static const QStringList allowed = {"--root", "--sign-key", "--valid", "--revoke", "--next-root", "--threshold"};
    QMultiMap<QString, QString> values;
    if (options.size() % 2 != 0)
        return Usage();
    for (int i = 0; i < options.size(); i += 2) {
        if (!allowed.contains(options[i]))
            return Usage();
        values.insert(options[i], options[i + 1]);
    }
    bool validOk = true, thresholdOk = true;
    const int validDays = values.contains("--valid") ? values.value("--valid").toInt(&validOk) : DefaultKeyValidDays;
    const int threshold = values.contains("--threshold") ? values.value("--threshold").toInt(&thresholdOk) : 0;
    if (!values.contains("--root") || !validOk || validDays < 1 || !thresholdOk || threshold < 0
        || values.count("--valid") > 1 || values.count("--threshold") > 1)
        return Usage();
    QString error;
    QStringList signingKeys, nextRoots;
    for (const QString &file : values.values("--sign-key"))
        signingKeys << PublicLines(file, &error);
    for (const QString &file : values.values("--next-root"))
        nextRoots << PublicLines(file, &error);
    QList<QByteArray> rootPems;
    for (const QString &file : values.values("--root")) {
        if (error.isEmpty())
            error = KeyFileProblem(file);
        QFile key(file);
        if (error.isEmpty() && !key.open(QIODevice::ReadOnly))
            error = "cannot read the key file " + file;
        rootPems.prepend(key.readAll());  // QMultiMap gives the last given first
    }
    if (!error.isEmpty())
        return Fail("no key list written: " + error);
    CKeyListSigner signer(tree);
    signer.SetSigningKeys(signingKeys, validDays);
    signer.Revoke(values.values("--revoke"));
    signer.SetNextRoots(nextRoots, threshold);
    error = signer.Sign(rootPems, QDateTime::currentDateTimeUtc());
    for (const QString &warning : signer.Warnings())
        std::fprintf(stderr, "vxsetup-publish: warning: %s\n", qPrintable(warning));
    if (!error.isEmpty())
        return Fail("no key list written: " + error);
    std::printf("%s/Setup_install/%s: key list version %lld\n", qPrintable(tree), CKeyList::FileName,
                static_cast<long long>(signer.Version()));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "keygen")
        return KeyGen(args[1]);
    if (args.size() == 2 && args[0] == "check")
        return Check(args[1]);
    if (args.size() >= 2 && (args[0] == "sign" || args[0] == "refresh"))
        return SignOrRefresh(args[0], args[1], args.mid(2));
    if (args.size() >= 2 && args[0] == "keylist")
        return KeyList(args[1], args.mid(2));
    // A new signing key in place of those named so far (they no longer count).
    if (args.size() >= 2 && args[0] == "rotate" && args.count("--sign-key") == 1)
        return KeyList(args[1], args.mid(2));
    if (args.size() >= 3 && args[0] == "revoke")
        return KeyList(args[1], QStringList{"--revoke", args[2]} + args.mid(3));
    return Usage();
}
