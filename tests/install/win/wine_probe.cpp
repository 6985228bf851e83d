// What the Wine suite asks the system it runs the installer on:
//   wine_probe.exe lnk LINK        prints the link's target, icon file and icon index (UTF-8, a line each)
//   wine_probe.exe trust CERT.der  adds the certificate to the machine's trusted roots
//   wine_probe.exe hold FILE       opens FILE as a running program holds its libraries (others may
//                                  read it, not write, rename or delete it), says "held", waits
//   wine_probe.exe hold-renamable FILE  the same, but lets others rename or delete it (as Windows
//                                  lets a loaded library be renamed)
//   wine_probe.exe version FILE    prints the size of FILE's version resource, through a
//                                  version.dll found as Windows finds one by default
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t *wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

// The target as the shell resolves it, from the link's item list.
int PrintLink(const wchar_t *path)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    wchar_t target[MAX_PATH] = {};
    wchar_t icon[MAX_PATH] = {};
    int iconIndex = -1;
    PIDLIST_ABSOLUTE items = nullptr;
    const bool read = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                 reinterpret_cast<void **>(&link)))
                      && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
                      && SUCCEEDED(file->Load(path, STGM_READ)) && SUCCEEDED(link->GetIDList(&items))
                      && SHGetPathFromIDListW(items, target)
                      && SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &iconIndex));
    if (!read)
        return 1;
    std::printf("%s\n%s\n%d\n", Utf8(target).c_str(), Utf8(icon).c_str(), iconIndex);
    return 0;
}

int TrustRoot(const wchar_t *path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    const bool added = store && !der.empty()
                       && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store)
        CertCloseStore(store, 0);
    return added ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"lnk")
        return PrintLink(argv[2]);
    if (argc == 3 && (std::wstring(argv[1]) == L"hold" || std::wstring(argv[1]) == L"hold-renamable")) {
        const DWORD sharing = std::wstring(argv[1]) == L"hold" ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
        const HANDLE held = CreateFileW(argv[2], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 1;
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    if (argc == 3 && std::wstring(argv[1]) == L"version") {
        DWORD ignored = 0;
        std::printf("%lu\n", GetFileVersionInfoSizeW(argv[2], &ignored));
        return 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"trust")
        return TrustRoot(argv[2]);
    std::fprintf(stderr, "usage: wine_probe.exe lnk LINK | trust CERT.der | hold FILE | hold-renamable FILE | version FILE\n");
    return 2;
}
