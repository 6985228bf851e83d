// The publisher's tool (installed as vxsetup-publish), run on the server tree before it goes
// online:
//   vxsetup-publish keygen KEYFILE                     a key pair; prints the public key line
//   vxsetup-publish check TREE [--platforms LIST]      what the installer would miss or refuse
//   vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--channel NAME] [--platforms LIST]
//   vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]   the same items, a new serial
//   vxsetup-publish keylist TREE --root KEYFILE... [--sign-key PUBFILE...] [--valid DAYS]
//                   [--revoke KEYID...] [--next-root PUBFILE...] [--threshold M] [--list-valid DAYS]
//   vxsetup-publish rotate TREE --sign-key PUBFILE --root KEYFILE... [--valid DAYS] [--list-valid DAYS]
//   vxsetup-publish revoke TREE KEYID --root KEYFILE... [--list-valid DAYS]
// TREE is the folder that holds "Setup_install/"; LIST names platforms (lin,mac,win), by default
// those whose folder the tree holds. Exit codes: 0 done, 1 a problem (named on standard error),
// 2 a wrong command line (named, with the usage).
#include "download/CEd25519Key.h"
#include "download/CManifest.h"
#include "tools/CKeyListSigner.h"
#include "tools/CServerTreeCheck.h"
#include "tools/CSetupTrustCheck.h"
#include "tools/CSignedTreeDiff.h"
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
const int DefaultListValidDays = 365;

const char *const UsageText =
    "usage: vxsetup-publish keygen KEYFILE\n"
    "       vxsetup-publish check TREE [--platforms LIST]\n"
    "       vxsetup-publish sign TREE --key KEYFILE [--expires DAYS] [--channel NAME] [--platforms LIST]\n"
    "       vxsetup-publish refresh TREE --key KEYFILE [--expires DAYS]\n"
    "       vxsetup-publish keylist TREE --root KEYFILE... [--sign-key PUBFILE...] [--valid DAYS]\n"
    "                       [--revoke KEYID...] [--next-root PUBFILE...] [--threshold M] [--list-valid DAYS]\n"
    "       vxsetup-publish rotate TREE --sign-key PUBFILE --root KEYFILE... [--valid DAYS] [--list-valid DAYS]\n"
    "       vxsetup-publish revoke TREE KEYID --root KEYFILE... [--list-valid DAYS]\n"
    "       vxsetup-publish --help\n"
    "TREE is the folder that holds Setup_install/. LIST names the platforms to check,\n"
    "from lin, mac and win (for example lin,win); by default those whose folder\n"
    "(Lin/, Mac/, Win/) the tree holds. DAYS: how long the signature is good for\n"
    "(default %d, at most %d). NAME: the installers' channel; the published manifest's,\n"
    "or stable for a first one. --list-valid: the days the key list is good for\n"
    "(default 365, at most 400); sign the next one before.\n";

int Help()
{
    std::printf(UsageText, DefaultExpiresDays, CManifest::MaxValidDays);
    return 0;
}

int Usage(const QString &error)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(error));
    std::fprintf(stderr, UsageText, DefaultExpiresDays, CManifest::MaxValidDays);
    return 2;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "vxsetup-publish: %s\n", qPrintable(text));
    return 1;
}

void PrintLines(FILE *stream, const QStringList &lines, const char *prefix = "")
{
    for (const QString &line : lines)
        std::fprintf(stream, "%s%s\n", prefix, qPrintable(line));
}

// A command's options: "--name VALUE" pairs among the known names.
struct Options
{
    QMap<QString, QString> values;
    QString error;  // the first fault, in words
};

Options ParseOptions(const QStringList &args, const QStringList &known)
{
    Options options;
    for (int i = 0; i < args.size() && options.error.isEmpty(); i += 2) {
        if (!known.contains(args[i]))
            options.error = "unknown option '" + args[i] + "'";
        else if (i + 1 >= args.size() || args[i + 1].startsWith("--"))
            options.error = args[i] + " needs a value";
        else if (options.values.contains(args[i]))
            options.error = args[i] + " is given twice";
        else
            options.values.insert(args[i], args[i + 1]);
    }
    return options;
}

// "lin,win" → {"Lin", "Win"}; without the option, the platforms the tree holds.
QString Platforms(const Options &options, const QString &tree, QStringList *platforms)
{
    if (!options.values.contains("--platforms")) {
        *platforms = CServerTreeCheck::PresentPlatforms(tree);
        return QString();
    }
    const QMap<QString, QString> names = {{"lin", "Lin"}, {"mac", "Mac"}, {"win", "Win"}};
    for (const QString &name : options.values["--platforms"].split(',')) {
        if (!names.contains(name))
            return "--platforms: '" + name + "' is not a platform (lin, mac, win)";
        if (!platforms->contains(names[name]))
            *platforms << names[name];
    }
    return QString();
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

// The tree's content, then, once it is signed, what changed since and whether each setup
// program in it trusts the key that signed it.
int Check(const QString &tree, const QStringList &args)
{
    const Options options = ParseOptions(args, {"--platforms"});
    QStringList platforms;
    const QString error = options.error.isEmpty() ? Platforms(options, tree, &platforms) : options.error;
    if (!error.isEmpty())
        return Usage(error);
    QStringList problems = CServerTreeCheck(tree, platforms).Problems();
    CSignedTreeDiff signedTree(tree);
    const bool isSigned = signedTree.Load();
    if (isSigned)
        problems << signedTree.Problems(QDateTime::currentDateTimeUtc());
    CSetupTrustCheck trust(tree, platforms);
    trust.Run(isSigned ? signedTree.KeyId() : QByteArray(), signedTree.Text(), signedTree.Signature());
    problems << trust.Problems();
    PrintLines(stdout, trust.Notes());
    PrintLines(stderr, trust.Warnings(), "warning: ");
    PrintLines(stderr, problems);
    if (!problems.isEmpty())
        return 1;
    if (isSigned)
        std::printf("%s: ready for the installer (%s; serial %lld)\n", qPrintable(tree),
                    qPrintable(platforms.join(", ")), static_cast<long long>(signedTree.Serial()));
    else
        std::printf("%s: ready to be signed (%s; not signed yet)\n", qPrintable(tree), qPrintable(platforms.join(", ")));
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

int SignOrRefresh(const QString &command, const QString &tree, const QStringList &args)
{
    const Options options = ParseOptions(args, command == "sign" ? QStringList{"--key", "--expires", "--channel", "--platforms"}
                                                                 : QStringList{"--key", "--expires"});
    QStringList platforms;
    QString error = options.error.isEmpty() ? Platforms(options, tree, &platforms) : options.error;
    bool daysOk = true;
    const QString daysText = options.values.value("--expires", QString::number(DefaultExpiresDays));
    const int days = daysText.toInt(&daysOk);
    if (error.isEmpty() && (!daysOk || days < 1))
        error = "--expires needs a whole number of days from 1 on, not '" + daysText + "'";
    if (error.isEmpty() && days > CManifest::MaxValidDays)
        error = QString("--expires is at most %1 days (installers refuse a manifest valid for longer): publish it "
                        "again with refresh instead")
                    .arg(CManifest::MaxValidDays);
    if (error.isEmpty() && !options.values.contains("--key"))
        error = command + " needs --key KEYFILE (the private key vxsetup-publish keygen wrote)";
    if (!error.isEmpty())
        return Usage(error);
    const QString keyPath = options.values["--key"];
    const QString keyProblem = KeyFileProblem(keyPath);
    if (!keyProblem.isEmpty())
        return Fail("not signed: " + keyProblem);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return Fail("cannot read the key file " + keyPath);
    if (command == "sign") {
        const QStringList problems = CServerTreeCheck(tree, platforms).Problems();
        if (!problems.isEmpty()) {
            PrintLines(stderr, problems);
            return Fail("not signed: the tree has problems (see above)");
        }
    }
    CTreeSigner signer(tree, keyFile.readAll());
    signer.SetCounterFile(keyPath + ".serial");
    signer.SetChannel(options.values.value("--channel"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    error = command == "sign" ? signer.Sign(days, now) : signer.Refresh(days, now);
    PrintLines(stderr, signer.Warnings(), "vxsetup-publish: warning: ");
    if (!error.isEmpty())
        return Fail("not signed: " + error);
    std::printf("%s: serial %lld, %d items, expires %s\n", qPrintable(signer.ManifestPath()),
                static_cast<long long>(signer.Serial()), signer.ItemCount(),
                qPrintable(now.addDays(days).toString("yyyy-MM-dd HH:mm 'UTC'")));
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
    static const QStringList allowed = {"--root",      "--sign-key",  "--valid",
                                        "--revoke",    "--next-root", "--threshold",
                                        "--list-valid"};
    QMultiMap<QString, QString> values;
    for (int i = 0; i < options.size(); i += 2) {
        if (!allowed.contains(options[i]))
            return Usage("unknown option '" + options[i] + "'");
        if (i + 1 >= options.size() || options[i + 1].startsWith("--"))
            return Usage(options[i] + " needs a value");
        values.insert(options[i], options[i + 1]);
    }
    bool validOk = true, thresholdOk = true, listValidOk = true;
    const int validDays = values.contains("--valid") ? values.value("--valid").toInt(&validOk) : DefaultKeyValidDays;
    const int listValidDays =
        values.contains("--list-valid") ? values.value("--list-valid").toInt(&listValidOk) : DefaultListValidDays;
    const int threshold = values.contains("--threshold") ? values.value("--threshold").toInt(&thresholdOk) : 0;
    if (!values.contains("--root"))
        return Usage("a key list needs --root KEYFILE (a root key that signs it)");
    if (!validOk || validDays < 1 || values.count("--valid") > 1)
        return Usage("--valid needs one whole number of days from 1 on");
    if (!listValidOk || listValidDays < 1 || listValidDays > CKeyList::MaxValidDays || values.count("--list-valid") > 1)
        return Usage(QString("--list-valid needs one whole number of days from 1 to %1 (installers refuse a key list "
                             "valid for longer)")
                         .arg(CKeyList::MaxValidDays));
    if (!thresholdOk || threshold < 0 || values.count("--threshold") > 1)
        return Usage("--threshold needs one whole number from 1 on");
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
    signer.SetListValidity(listValidDays);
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

int Run(const QStringList &args)
{
    static const QStringList commands = {"keygen", "check", "sign", "refresh", "keylist", "rotate", "revoke"};
    const QString command = args.value(0);
    if (command.isEmpty())
        return Usage("no command given");
    if (command == "--help" || command == "-h" || command == "help")
        return Help();
    if (!commands.contains(command))
        return Usage("unknown command '" + command + "'");
    const QString operand = command == "keygen" ? "KEYFILE" : "TREE";
    if (args.size() < 2 || args[1].startsWith("--"))
        return Usage(command + " needs " + operand);
    if (command == "keygen")
        return args.size() == 2 ? KeyGen(args[1]) : Usage("keygen takes KEYFILE alone");
    if (command == "check")
        return Check(args[1], args.mid(2));
    if (command == "sign" || command == "refresh")
        return SignOrRefresh(command, args[1], args.mid(2));
    if (command == "keylist")
        return KeyList(args[1], args.mid(2));
    // A new signing key in place of those named so far (they no longer count).
    if (command == "rotate")
        return args.count("--sign-key") == 1 ? KeyList(args[1], args.mid(2))
                                              : Usage("rotate takes one --sign-key PUBFILE");
    if (args.size() < 3 || args[2].startsWith("--"))
        return Usage("revoke needs TREE and the KEYID to revoke");
    return KeyList(args[1], QStringList{"--revoke", args[2]} + args.mid(3));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return Run(app.arguments().mid(1));
}
