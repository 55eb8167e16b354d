// What Explorer and Windows read from the built executables themselves: the manifest's DPI
// awareness, the version resource and the icon.
#include "system/System.h"
#include "system/win32/WideText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {

std::wstring ExecutablePath(const std::wstring& name) {
    return Widen(ApplicationDirectory()) + L"\\..\\bin\\" + name;
}

// A module loaded as data only: its resources, nothing run.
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
};

class ExecutableTest : public ::testing::TestWithParam<TExecutable> {};

TEST_P(ExecutableTest, DeclaresPerMonitorAwarenessInItsManifest) {
    const TResources resources(ExecutablePath(GetParam().name));
    const std::string manifest = resources.Bytes(MAKEINTRESOURCEW(24), 1);
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                            "WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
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
    BothPrograms, ExecutableTest,
    ::testing::Values(TExecutable{L"Tovanel.exe", "Brevalo データバックアップ"},
                      TExecutable{L"Nubrick.exe", "Brevalo バックアップ実行中の表示"}),
    [](const auto& info) { return Narrow(info.param.name).substr(0, 7); });

} // namespace
