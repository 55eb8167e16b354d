// What Explorer and Windows read from the built executables themselves: the manifest, the version
// resource, the icon and the system libraries each one needs.
#include "system/System.h"
#include "system/win32/WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::wstring ExecutablePath(const std::wstring& name) {
    return Widen(ApplicationDirectory()) + L"\\..\\bin\\" + name;
}

// A module mapped as data only, its sections where they run: its resources and imports, nothing
// run.
class TResources {
public:
    explicit TResources(const std::wstring& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~TResources() {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    TResources(const TResources&) = delete;
    TResources& operator=(const TResources&) = delete;

    // The resource's bytes, empty when there is none.
    std::string Bytes(const wchar_t* type, int id) const {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr)
            return {};
        const HGLOBAL loaded = LoadResource(module_, found);
        return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
    }

    // The libraries the module imports from, in capitals, sorted.
    std::vector<std::string> Imports() const {
        if (module_ == nullptr)
            return {};
        // The handle's low bits say how it was mapped.
        const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(module_) &
                                                         ~static_cast<ULONG_PTR>(3));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& table =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::vector<std::string> names;
        for (auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress);
             entry->Name != 0; ++entry) {
            std::string name = reinterpret_cast<const char*>(base + entry->Name);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    HMODULE module_;
};

// The text the version resource holds under the name, in its first translation.
std::string VersionText(const std::vector<BYTE>& block, const std::wstring& name) {
    struct TTranslation {
        WORD language;
        WORD codePage;
    };
    TTranslation* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation)
        return "(no translation)";
    wchar_t path[64];
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, name.c_str());
    wchar_t* text = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&text), &size))
        return "(missing)";
    return Narrow(text);
}

struct TExecutable {
    const wchar_t* name;
    const char* fileDescription;
    // What its manifest says, each as it is written there.
    std::vector<std::string> manifest;
    // The libraries it imports (all of them come with Windows), sorted.
    std::vector<std::string> imports;
};

const std::string kAsInvoker = "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";
// The windows follow each monitor's DPI and are drawn by common controls version 6.
const std::vector<std::string> kWindowsManifest{
    kAsInvoker,
    "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
    "PerMonitor</dpiAwareness>",
    ">true/pm</dpiAware>", "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""};
// Windows 7 and 10 among the versions the console program is written for.
const std::vector<std::string> kConsoleManifest{
    kAsInvoker, "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",
    "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"};

class ExecutableTest : public ::testing::TestWithParam<TExecutable> {};

TEST_P(ExecutableTest, ManifestSaysHowItRuns) {
    const TResources resources(ExecutablePath(GetParam().name));
    const std::string manifest = resources.Bytes(MAKEINTRESOURCEW(24), 1);
    for (const std::string& declared : GetParam().manifest)
        EXPECT_NE(manifest.find(declared), std::string::npos) << declared << "\n" << manifest;
}

// The README names them.
TEST_P(ExecutableTest, ImportsOnlyItsSystemLibraries) {
    const TResources resources(ExecutablePath(GetParam().name));
    EXPECT_EQ(resources.Imports(), GetParam().imports);
}

TEST_P(ExecutableTest, CarriesTheProductsVersionResource) {
    const std::wstring path = ExecutablePath(GetParam().name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    const std::string file = Narrow(GetParam().name);
    EXPECT_EQ(VersionText(block, L"ProductName"), "Brevalo");
    EXPECT_EQ(VersionText(block, L"FileDescription"), GetParam().fileDescription);
    // The version the version dialog shows: "Ver1.0".
    EXPECT_EQ(VersionText(block, L"FileVersion"), "1.0.0.0");
    EXPECT_EQ(VersionText(block, L"ProductVersion"), "1.0.0.0");
    EXPECT_EQ(VersionText(block, L"LegalCopyright"), "Copyright (C) 2026 The Tovanel developers");
    EXPECT_EQ(VersionText(block, L"OriginalFilename"), file);
    EXPECT_EQ(VersionText(block, L"InternalName"), file.substr(0, file.find('.')));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
}

// Explorer shows the first icon group; each size it asks for at 100 to 200 % is there.
TEST_P(ExecutableTest, CarriesTheProgramsIconInEverySizeWindowsShows) {
    const TResources resources(ExecutablePath(GetParam().name));
    const std::string group = resources.Bytes(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), 6u);
    const auto* header = reinterpret_cast<const WORD*>(group.data());
    const int count = header[2];
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const auto width = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, ExecutableTest,
    ::testing::Values(
        TExecutable{L"Tovanel.exe",
                    "Brevalo データバックアップ",
                    kWindowsManifest,
                    {"ADVAPI32.DLL", "COMCTL32.DLL", "GDI32.DLL", "KERNEL32.DLL", "MPR.DLL",
                     "MSVCRT.DLL", "OLE32.DLL", "SHELL32.DLL", "USER32.DLL"}},
        TExecutable{L"Nubrick.exe",
                    "Brevalo バックアップ実行中の表示",
                    kWindowsManifest,
                    {"GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}},
        TExecutable{L"tovanel-run.exe",
                    "Brevalo バックアップの実行 (コンソール)",
                    kConsoleManifest,
                    {"ADVAPI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "OLE32.DLL", "SHELL32.DLL"}}),
    [](const auto& info) {
        std::string name = Narrow(info.param.name);
        name = name.substr(0, name.find('.'));
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

} // namespace
