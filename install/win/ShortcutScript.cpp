#include "install/win/ShortcutScript.h"

namespace {

std::string VbsString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += "\"\"";
        else if (static_cast<unsigned char>(c) < 0x20)
            quoted += "\" & Chr(" + std::to_string(int(c)) + ") & \"";
        else
            quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string ShortcutScriptText(const std::string &link, const std::string &target, int iconIndex)
{
    std::string script = "Set oWS = CreateObject(\"Wscript.Shell\")\n"
                         "sLinkFile = " + VbsString(link) + "\n"
                         "Set oLink = oWS.CreateShortcut(sLinkFile)\n"
                         "oLink.TargetPath = " + VbsString(target) + "\n";
    if (iconIndex >= 0)
        script += "oLink.IconLocation = " + VbsString(target + ", " + std::to_string(iconIndex)) + "\n";
    return script + "oLink.Save\n";
}

std::string ScriptHostCommandLine(const std::string &scriptPath)
{
    return "cscript /nologo \"" + scriptPath + "\"";
}
