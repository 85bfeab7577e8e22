// The resources of the Windows programs, read as Windows reads them: the
// manifest that lets them use long paths and names the Windows versions they
// know, the version information Explorer shows, and the icon.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Checks the resources of each program in a list fixed at build time, without starting any of
// them. The list is split at its bars, and every path becomes the parameter of one run of each
// test in the suite. The manifest and icon tests use the module that the fixture loads and frees
// around them, while the version test reads the file again by its path.
std::vector<std::string> programs() {
  std::vector<std::string> list;
  std::string all = LEXIFORM_PROGRAMS;
  // Empty pieces are skipped: "a||b" gives a and b. The last piece has no bar after it, so the end
  // of the string stands in for one.
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t bar = all.find('|', at);
    if (bar == std::string::npos) bar = all.size();
    if (bar > at) list.push_back(all.substr(at, bar - at));
    at = bar + 1;
  }
  return list;
}

class Resources : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    // Loaded as data, the program is mapped for its resources only and none of its code runs.
    module = LoadLibraryExA(GetParam().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetParam();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, and then there is no module to
    // free.
    if (module) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

TEST_P(Resources, ManifestAllowsLongPathsAndKnowsWindows10) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(found, nullptr);
  const char *data = static_cast<const char *>(LockResource(LoadResource(module, found)));
  // Resource data has no closing zero, so the length must come from SizeofResource.
  std::string manifest(data, SizeofResource(module, found));
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<"),
            std::string::npos);
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

TEST_P(Resources, VersionInformationNamesTheRelease) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(GetParam().c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(GetParam().c_str(), 0, size, info.data()));
  // Gives an empty string for a missing entry, so the comparison fails instead of reading a null
  // pointer. Only the string table 040904B0 is searched. The value points into info and is copied
  // out.
  auto text = [&](const char *name) {
    char *value = nullptr;
    UINT length = 0;
    std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void **>(&value), &length)) return std::string();
    return std::string(value);
  };
  EXPECT_EQ(text("ProductName"), "Lexiform");
  EXPECT_EQ(text("FileVersion"), LEXIFORM_VERSION);
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so a bare file name is kept
  // whole.
  std::string file = GetParam().substr(GetParam().find_last_of("/\\") + 1);
  EXPECT_EQ(text("OriginalFilename"), file);
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  std::string version = LEXIFORM_VERSION;  // 0.07 is 0.7.0.0
  std::size_t dot = version.find('.');
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), std::stoul(version.substr(0, dot)));
  // The number is read in base 10, so the zero in "07" is dropped and does not make it octal.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), std::stoul(version.substr(dot + 1)));
}

// The icon drawn on a background: its corner is transparent, its middle is
// not, and it has the blue of both icons, so colours and mask are the picture's.
TEST_P(Resources, IconIsThePicture) {
  HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, 32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // A colour unlike the blue looked for below, so a pixel still showing it was left unpainted by
  // the icon.
  constexpr COLORREF background = RGB(255, 0, 255);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, 32, 32};
  FillRect(dc, &all, brush);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), background);
  EXPECT_NE(GetPixel(dc, 16, 16), background);
  bool blue = false;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) blue = blue || GetPixel(dc, x, y) == RGB(0x20, 0x50, 0xA0);
  EXPECT_TRUE(blue);
  // The bitmap has to be out of the device context before it can be deleted, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DestroyIcon(icon);
}

// Tests named after the programs: lexiform, lexiformtables, lexiformeditor.
std::string programname(const ::testing::TestParamInfo<std::string> &param) {
  // GoogleTest allows no hyphens or dots in these names: "bin/lexiform-tables.exe" loses its
  // folder, then all from the first dot, then the hyphen.
  std::string name = param.param.substr(param.param.find_last_of("/\\") + 1);
  std::string id;
  for (char c : name.substr(0, name.find('.')))
    if (std::isalnum(static_cast<unsigned char>(c))) id += c;
  return id;
}

INSTANTIATE_TEST_SUITE_P(Programs, Resources, ::testing::ValuesIn(programs()), programname);

}  // namespace
