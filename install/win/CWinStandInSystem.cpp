#include "install/win/CWinStandInSystem.h"

#include "install/win/CRegistryFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const long BadDatabase = 1009;  // ERROR_BADDB

QString Q(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// The key's place in the file: HKEY_CLASSES_ROOT is a view of the machine's classes.
QString FullKey(CWinSystem::RootKey root, const std::string &key)
{
    switch (root) {
    case CWinSystem::LocalMachine:
        return "HKEY_LOCAL_MACHINE\\" + Q(key);
    case CWinSystem::CurrentUser:
        return "HKEY_CURRENT_USER\\" + Q(key);
    case CWinSystem::Users:
        return "HKEY_USERS\\" + Q(key);
    default:
        return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\" + Q(key);
    }
}

QString ForwardSlashes(const QString &path)
{
    return QString(path).replace('\\', '/');
}

}  // namespace

CWinStandInSystem::CWinStandInSystem(const QString &root) : m_root(root)
{
    QDir().mkpath(m_root + "/C");
    QDir().mkpath(m_root + "/Desktop");
    QDir().mkpath(m_root + "/StartMenu");
}

long CWinStandInSystem::ReadValue(RootKey root, const std::string &key, const std::string &name, std::string *data,
                                  unsigned long *type)
{
    CRegistryFile registry;
    if (!registry.Load(m_root + "/" + RegistryFileName()))
        return BadDatabase;
    const CRegistryFile::Value *value = registry.FindValue(FullKey(root, key), Q(name));
    if (!value)
        return NotFound;
    // The limit is in UTF-8 bytes plus one for the terminating null, so an accented letter may
    // count twice. On this and the earlier returns the outputs stay untouched.
    if (value->type == StringType && value->data.toUtf8().size() + 1 > int(ValueBufferSize))
        return MoreData;
    *type = value->type;
    // For other types only the type is reported and data keeps its old content, so callers must
    // check the type first.
    if (value->type == StringType)
        *data = value->data.toStdString();
    return Success;
}

long CWinStandInSystem::CreateKey(RootKey root, const std::string &key, KeyHandle *handle)
{
    CRegistryFile registry;
    const QString file = m_root + "/" + RegistryFileName();
    if (!registry.Load(file))
        return BadDatabase;
    registry.AddKey(FullKey(root, key));
    if (!registry.Save(file))
        return AccessDenied;
    *handle = ++m_lastHandle;
    // Reached only after a successful save, so a handle always stands for a key that was written
    // to the file.
    m_openKeys.insert(*handle, FullKey(root, key));
    return Success;
}

long CWinStandInSystem::SetStringValue(KeyHandle handle, const std::string &name, const std::string &text)
{
    return ChangeKey(handle, [&](CRegistryFile &registry, const QString &key) { registry.SetText(key, Q(name), Q(text)); });
}

long CWinStandInSystem::SetNumberValue(KeyHandle handle, const std::string &name, std::uint32_t number)
{
    return ChangeKey(handle, [&](CRegistryFile &registry, const QString &key) { registry.SetNumber(key, Q(name), number); });
}

// Loads the registry file, lets change alter the open key and saves the file again.
long CWinStandInSystem::ChangeKey(KeyHandle handle, const std::function<void(CRegistryFile &, const QString &)> &change)
{
    CRegistryFile registry;
    const QString file = m_root + "/" + RegistryFileName();
    if (!m_openKeys.contains(handle))
        return 6;  // ERROR_INVALID_HANDLE
    if (!registry.Load(file))
        return BadDatabase;
    change(registry, m_openKeys.value(handle));
    return registry.Save(file) ? Success : AccessDenied;
}

void CWinStandInSystem::CloseKey(KeyHandle handle)
{
    m_openKeys.remove(handle);
}

long CWinStandInSystem::DeleteTree(RootKey root, const std::string &key)
{
    CRegistryFile registry;
    const QString file = m_root + "/" + RegistryFileName();
    if (!registry.Load(file))
        return BadDatabase;
    // A missing key returns before the save, leaving the file as it was.
    if (!registry.RemoveTree(FullKey(root, key)))
        return NotFound;
    return registry.Save(file) ? Success : AccessDenied;
}

std::string CWinStandInSystem::ErrorText(long code)
{
    switch (code) {
    case NotFound:
        return "The system cannot find the file specified.";
    case AccessDenied:
        return "Access is denied.";
    case MoreData:
        return "More data is available.";
    case BadDatabase:
        return "The configuration registry database is corrupt.";
    default:
        return "Error " + std::to_string(code);
    }
}

void CWinStandInSystem::NotifyAssociationsChanged()
{
    ++m_associationNotices;
}

// A signature belongs to the program's bytes, wherever the file lies: the stand-in trusts
// contents, listed by their SHA-256 digests.
// Linux has no mandatory locks to model: holding is finding a file there.
bool CWinStandInSystem::HoldFile(const std::string &path, FileHandle *handle)
{
    *handle = 0;
    return QFileInfo(Host(Q(path))).isFile();
}

void CWinStandInSystem::ReleaseFile(FileHandle)
{
}

bool CWinStandInSystem::VerifySignature(const std::string &program, FileHandle)
{
    QFile file(Host(Q(program)));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // addData reads the open file to its end; a folder, an unreadable file or a read error counts
    // as unsigned.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return false;
    QFile trusted(m_root + "/trusted.txt");
    if (!trusted.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = digest.result().toHex();
    while (!trusted.atEnd()) {
        const QList<QByteArray> words = trusted.readLine().simplified().split(' ');
        // Only the first word is compared, so a note may follow the digest. toHex gives lower
        // case, hence toLower; a blank line yields one empty word, which matches no digest.
        if (words.first().toLower() == wanted)
            return true;
    }
    return false;
}

// What the started program returns comes from exit-codes.txt in the root, lines of "CODE NAME"
// with the program's file name (0 for a program not listed); CODE "never": it never ends by
// itself (it is stopped at the time limit; without one it counts as not started).
CWinSystem::WaitOutcome CWinStandInSystem::LaunchElevatedAndWait(const std::string &program,
                                                                 const std::string &parameters,
                                                                 unsigned long timeLimitMs, unsigned long *exitCode)
{
    if (!QFileInfo(Host(Q(program))).isFile())
        return NotLaunched;
    QString line = "\"" + Q(program) + "\"" + (parameters.empty() ? QString() : " " + Q(parameters));
    const QString listed = ListedExitCode(Q(program));
    if (listed == "never") {
        line += timeLimitMs == NoTimeLimit ? " (waited for without a time limit)"
                                           : QString(" (stopped after %1 ms)").arg(timeLimitMs);
        LogProcess(line);
        return timeLimitMs == NoTimeLimit ? NotLaunched : StoppedAtTimeLimit;
    }
    *exitCode = listed.toULong();
    return LogProcess(line) ? Ended : NotLaunched;
}

QString CWinStandInSystem::ListedExitCode(const QString &program) const
{
    QFile list(m_root + "/exit-codes.txt");
    if (!list.open(QIODevice::ReadOnly))
        return "0";
    const QString wanted = QFileInfo(ForwardSlashes(program)).fileName().toCaseFolded();
    for (const QString &line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const int space = line.indexOf(' ');
        if (space > 0 && line.mid(space + 1).trimmed().toCaseFolded() == wanted)
            return line.left(space);
    }
    return "0";
}

bool CWinStandInSystem::SaveShortcut(const std::string &link, const std::string &target, int iconIndex)
{
    QFile shortcut(Host(Q(link)));
    // A negative index leaves IconLocation empty; index 2 gives the target followed by ", 2".
    const QString icon = iconIndex >= 0 ? Q(target) + ", " + QString::number(iconIndex) : QString();
    const QByteArray text = ("TargetPath=" + Q(target) + "\nIconLocation=" + icon + "\n").toUtf8();
    // The folder must already exist; an existing link file is overwritten.
    return QFileInfo(QFileInfo(shortcut).path()).isDir() && shortcut.open(QIODevice::WriteOnly)
           && shortcut.write(text) == text.size();
}

bool CWinStandInSystem::LogProcess(const QString &commandLine) const
{
    QFile log(m_root + "/processes.log");
    const QByteArray line = commandLine.toUtf8() + "\n";
    return log.open(QIODevice::WriteOnly | QIODevice::Append) && log.write(line) == line.size();
}

std::string CWinStandInSystem::DesktopFolder()
{
    return (m_root + "/Desktop").toStdString();
}

std::string CWinStandInSystem::StartMenuFolder()
{
    return (m_root + "/StartMenu").toStdString();
}

std::string CWinStandInSystem::HostPath(const std::string &windowsPath)
{
    return Host(Q(windowsPath)).toStdString();
}

// "C:/Solvane" and "c:\Solvane" are ROOT/C/Solvane; every other path is this machine's own.
QString CWinStandInSystem::Host(const QString &windowsPath) const
{
    // "d:\a\b" becomes ROOT/D/a/b, and "C:" or "C:/" becomes ROOT/C. "C:a", with no slash after
    // the colon, does not match and is returned unchanged.
    static const QRegularExpression drive("^([A-Za-z]):(?:[/\\\\](.*))?$");
    const QRegularExpressionMatch match = drive.match(windowsPath);
    if (!match.hasMatch())
        return windowsPath;
    const QString rest = ForwardSlashes(match.captured(2));
    return m_root + "/" + match.captured(1).toUpper() + (rest.isEmpty() ? QString() : "/" + rest);
}

CWinSystem::PathFacts CWinStandInSystem::Inspect(const std::string &path)
{
    const QFileInfo info(Host(Q(path)));
    PathFacts facts;
    facts.isLink = info.isSymLink();
    facts.exists = facts.isLink || info.exists();
    if (!facts.exists)
        return facts;
    facts.isFolder = !facts.isLink && info.isDir();
    facts.ownerTrusted = !Listed("foreign-owners.txt", Q(path)) || HasAccessList(Q(path));  // its lists name an owner
    facts.othersMayChange = Listed("open-to-others.txt", Q(path)) && !HasAccessList(Q(path));
    return facts;
}

bool CWinStandInSystem::RemoveLink(const std::string &path)
{
    const QString host = Host(Q(path));
    // Ordinary files and folders are refused; for a link, remove deletes the link and leaves its
    // target.
    return QFileInfo(host).isSymLink() && QFile::remove(host);
}

bool CWinStandInSystem::Listed(const QString &listFile, const QString &path) const
{
    QFile list(m_root + "/" + listFile);
    if (!list.open(QIODevice::ReadOnly))
        return false;
    const auto key = [](const QString &p) {
        QString k = ForwardSlashes(p).toCaseFolded();
        // "C:\Solvane\" and "c:/solvane" both become "c:/solvane", while a lone "/" is kept. Whole
        // paths are compared, so listing a folder does not cover what lies inside it.
        while (k.size() > 1 && k.endsWith('/'))
            k.chop(1);
        return k;
    };
    const QString wanted = key(path);
    for (const QString &line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts))
        if (key(line.trimmed()) == wanted)
            return true;
    return false;
}

// Kept as lines "SDDL PATH" of ROOT/access-lists.txt, in the order applied; a path given a list
// is closed to other users from then on.
bool CWinStandInSystem::ApplyAccessList(const std::string &path, const std::string &sddl, std::string *error)
{
    const QFileInfo info(Host(Q(path)));
    if (info.isSymLink() || !info.exists()) {
        *error = ErrorText(NotFound);
        return false;
    }
    QFile lists(m_root + "/access-lists.txt");
    const QByteArray line = (Q(sddl) + " " + Q(path) + "\n").toUtf8();
    if (!lists.open(QIODevice::WriteOnly | QIODevice::Append) || lists.write(line) != line.size()) {
        *error = ErrorText(AccessDenied);
        return false;
    }
    return true;
}

std::string CWinStandInSystem::UserSid()
{
    return StandInUserSid;
}

bool CWinStandInSystem::HasAccessList(const QString &path) const
{
    QFile lists(m_root + "/access-lists.txt");
    if (!lists.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = ForwardSlashes(path).toCaseFolded();
    for (const QString &line : QString::fromUtf8(lists.readAll()).split('\n', Qt::SkipEmptyParts))
        if (ForwardSlashes(line.section(' ', 1)).toCaseFolded() == wanted)
            return true;
    return false;
}

// The deletions at the next start are lines "DELETE PATH" of ROOT/pending-renames.txt.
bool CWinStandInSystem::InUse(const std::string &path)
{
    return Listed("files-in-use.txt", Q(path));
}

bool CWinStandInSystem::ProgramsHolding(const std::vector<std::string> &paths, std::vector<std::string> *programs,
                                        std::string *error)
{
    programs->clear();
    if (QFileInfo::exists(m_root + "/restart-manager-fails"))
        *error = ErrorText(AccessDenied);
    else
        for (const std::string &path : paths)
            if (Listed("running-images.txt", Q(path)) || (InUse(path) && !Listed("unnamed-holders.txt", Q(path))))
                *programs = {StandInHolder};
    return error->empty();
}

// The access list is noted as ApplyAccessList notes it.
bool CWinStandInSystem::MakeFolder(const std::string &path, const std::string &sddl, std::string *error)
{
    if (!QDir().mkdir(Host(Q(path)))) {
        *error = ErrorText(AccessDenied);
        return false;
    }
    return CWinStandInSystem::ApplyAccessList(path, sddl, error);
}

bool CWinStandInSystem::MoveAsideUntilRestart(const std::string &path, const std::string &aside, std::string *error)
{
    QFile pending(m_root + "/pending-renames.txt");
    const QString folder = QFileInfo(ForwardSlashes(Q(aside))).path();
    const QByteArray lines = ("DELETE " + Q(aside) + "\nDELETE " + folder + "\n").toUtf8();
    if (Listed("not-renamable.txt", Q(path)) || !QFile::rename(Host(Q(path)), Host(Q(aside))) || !pending.open(QIODevice::WriteOnly | QIODevice::Append)
        || pending.write(lines) != lines.size()) {
        *error = ErrorText(AccessDenied);
        return false;
    }
    return true;
}

// The Windows path in ROOT/running-program.txt: the program that runs "on" the stand-in.
std::string CWinStandInSystem::ProgramPath()
{
    QFile file(m_root + "/running-program.txt");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed().toStdString() : std::string();
}

std::string CWinStandInSystem::SessionUserSid()
{
    return StandInSessionUserSid;
}
