#include "install/win/CWinSystem.h"

#include <utility>

CWinSystem::CWinSystem() = default;
CWinSystem::~CWinSystem() = default;

void CWinSystem::SetLog(LogFunction log)
{
    m_log = std::move(log);
}

void CWinSystem::Log(const std::string &line)
{
    if (m_log)
        m_log(line);
}

bool CWinSystem::RegGet(RootKey root, const std::string &key, const std::string &name, std::string *out)
{
    std::string data;
    unsigned long type = 0;
    const long result = ReadValue(root, key, name, &data, &type);
    if (result == NotFound)
        return true;
    if (result != Success) {
        Log("RegGetValue( " + key + " ) : " + ErrorText(result));
        return false;
    }
    if (type != StringType) {
        Log("RegGetValue( " + key + " ) found type unhandled " + std::to_string(type));
        return false;
    }
    *out = data;
    return true;
}

void CWinSystem::RegSet(RootKey root, const std::string &key, const std::string &name, const std::string &text)
{
    // A value that cannot be read is replaced: kept, a stale command of another program (longer
    // than the buffer, or stored as another type) would stay in charge of our document types.
    std::string current;
    unsigned long type = 0;
    const long read = ReadValue(root, key, name, &current, &type);
    std::string unreadable;
    if (read == Success && type != StringType)
        unreadable = "type " + std::to_string(type);
    else if (read != Success && read != NotFound)
        unreadable = ErrorText(read);
    if (read != Success || type != StringType)
        current.clear();
    if (!current.empty() && current == text) {
        Log("RegSet( \"" + key + "\" \"" + text + "\" ): already correct");
        return;
    }
    KeyHandle handle = 0;
    const long created = CreateKey(root, key, &handle);
    if (created != Success) {
        Log("RegCreateKeyEx( " + key + " ): " + ErrorText(created));
        return;
    }
    const long written = SetStringValue(handle, name, text);
    if (written != Success)
        Log("RegSetValueEx( " + key + " ): " + ErrorText(written));
    else if (!unreadable.empty())
        Log("RegSet( " + key + " ): replaced a value it cannot read (" + unreadable + ") with \"" + text + "\"");
    else if (!current.empty())
        Log("RegSet( " + key + " ): changed \"" + current + "\" to \"" + text + "\"");
    else
        Log("RegSet( " + key + " ): set to \"" + text + "\"");
    CloseKey(handle);
}

void CWinSystem::RegSetNumber(RootKey root, const std::string &key, const std::string &name, std::uint32_t number)
{
    KeyHandle handle = 0;
    const long created = CreateKey(root, key, &handle);
    if (created != Success) {
        Log("RegCreateKeyEx( " + key + " ): " + ErrorText(created));
        return;
    }
    const long written = SetNumberValue(handle, name, number);
    if (written != Success)
        Log("RegSetValueEx( " + key + " ): " + ErrorText(written));
    else
        Log("RegSet( " + key + " ): " + name + " set to " + std::to_string(number));
    CloseKey(handle);
}

void CWinSystem::RegDelete(RootKey root, const std::string &key)
{
    const long result = DeleteTree(root, key);
    if (result != Success)
        Log("RegDeleteTree( " + key + " ): " + ErrorText(result));
}

// FA: all access; 0x1200a9: read, run and list (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
// OICI: what is made inside gets the same entries. P: protected from the parent's entries.
std::string CWinSystem::AccessListFor(AccessKind kind)
{
    switch (kind) {
    case SharedProgramFolder:
        return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    case AdministratorsOnly:
        return "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    case PrivateToUser:
        break;
    }
    const std::string user = UserSid();
    return "O:" + user + "D:P(A;OICI;FA;;;" + user + ")";
}

bool CWinSystem::IsRestartExitCode(unsigned long code)
{
    return code == 3010 || code == 1641;
}

CWinSystem::LaunchResult CWinSystem::RunElevated(const std::string &program, const std::string &parameters,
                                                 unsigned long timeLimitMs, unsigned long *exitCode)
{
    FileHandle held = 0;
    if (!HoldFile(program, &held))
        return NotStarted;
    LaunchResult result = NotTrusted;
    if (VerifySignature(program, held)) {
        *exitCode = 0;
        switch (LaunchElevatedAndWait(program, parameters, timeLimitMs, exitCode)) {
        case NotLaunched:
            result = NotStarted;
            break;
        case StoppedAtTimeLimit:
            result = TimedOut;
            break;
        case Ended:
            result = *exitCode == 0 || IsRestartExitCode(*exitCode) ? Launched : Failed;
            break;
        }
    }
    ReleaseFile(held);
    return result;
}
