#include "install/win/ExtendedLengthPath.h"

#include <vector>

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<std::string> Components(const std::string &path, size_t from)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = from; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) {
            part += path[i];
            continue;
        }
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

// "." goes, ".." takes the component before it; the first `fixed` ones (a share's server and
// name) stay.
std::string Resolved(const std::vector<std::string> &parts, size_t fixed)
{
    std::vector<std::string> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i >= fixed && parts[i] == ".")
            continue;
        if (i >= fixed && parts[i] == "..") {
            if (kept.size() > fixed)
                kept.pop_back();
            continue;
        }
        kept.push_back(parts[i]);
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i)
        joined += (i ? "\\" : "") + kept[i];
    return joined;
}

}  // namespace

std::string ExtendedLengthPath(const std::string &path)
{
    const bool twoSeparators = path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (twoSeparators && (path[2] == '?' || path[2] == '.') && (path.size() == 3 || IsSeparator(path[3])))
        return path;
    if (path.size() > 2 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]))
        return "\\\\?\\" + path.substr(0, 2) + "\\" + Resolved(Components(path, 3), 0);
    if (twoSeparators) {
        const std::vector<std::string> parts = Components(path, 2);
        if (parts.size() >= 2)
            return "\\\\?\\UNC\\" + Resolved(parts, 2);
    }
    return path;
}
