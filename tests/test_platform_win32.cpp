// The Windows forms of the platform services: what only the system's own rules decide.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/files.h"
#include "test_support.h"
#include "text/text.h"

namespace fp {
namespace {

using test::TempFolder;

TEST(Win32Collation, KeysAreEqualExactlyWhenTheComparisonIsEqual) {
  auto collation = MakeUserCollation();
  // Case, accents in the code page, the apostrophe and hyphen of word sort, ignorable bytes.
  const std::vector<std::string> texts = {
      "",
      "a",
      "A",
      "b",
      "pacman",
      "PacMan",
      "Pac-Man",
      "pac-man",
      "pacman-",
      "Pac Man",
      "co-op",
      "coop",
      "'88 Games",
      "88 Games",
      "(Medal)",
      "r\xE9sum\xE9",
      "R\xC9SUM\xC9",
      "resume",
      "pac\xADman",
      "p\x01"
      "acman",
      "stra\xDF"
      "e",
      "strasse",
      "\xC6on",
      "aeon",
  };
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int compared = collation->Compare(a, b);
      const int keyed = collation->SortKey(a).compare(collation->SortKey(b));
      EXPECT_EQ(compared < 0, keyed < 0) << '"' << a << "\" \"" << b << '"';
      EXPECT_EQ(compared == 0, keyed == 0) << '"' << a << "\" \"" << b << '"';
    }
  }
}

TEST(Win32Collation, WordSortAndLocaleUpperCase) {
  auto collation = MakeUserCollation();
  EXPECT_EQ(collation->Compare("PACMAN", "pacman"), 0);
  EXPECT_EQ(collation->Compare("pac\xADman", "pacman"), 0);
  // The hyphen and the apostrophe count only when the texts are otherwise equal.
  EXPECT_GT(collation->Compare("co-op", "coop"), 0);
  EXPECT_LT(collation->Compare("co-op", "coopa"), 0);
  EXPECT_LT(collation->Compare("(Medal)", "'88 Games"), 0);
  EXPECT_LT(collation->Compare("a",
                               "\xE4"
                               "b"),
            0);
  EXPECT_EQ(collation->Upper("r\xE9sum\xE9"), "R\xC9SUM\xC9");
  // Byte by byte as the system upper-cases a whole text.
  std::string every;
  for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
  std::string system = every;
  ::CharUpperBuffA(system.data(), static_cast<DWORD>(system.size()));
  EXPECT_EQ(collation->Upper(every), system);
  EXPECT_EQ(collation->Upper("stra\xDF"
                             "e"),
            "STRA\xDF"
            "E");
}

TEST(Win32Paths, BackslashAndDriveRules) {
  EXPECT_EQ(PathSeparator(), '\\');
  struct Case {
    std::string path;
    std::string folder;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"C:\\Games\\MAME\\mame.exe", "C:\\Games\\MAME\\", "mame.exe"},
      {"C:mame.exe", "C:", "mame.exe"},
      {"C:\\", "C:\\", ""},
      {"\\\\server\\share\\mame.exe", "\\\\server\\share\\", "mame.exe"},
      {"C:/Games/mame.exe", "C:", "/Games/mame.exe"},  // only "\" and ":" end the folder part
      {"mame.exe", "", "mame.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
  EXPECT_TRUE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(IsAbsolutePath("C:x"));
  EXPECT_FALSE(IsAbsolutePath("roms"));
  EXPECT_EQ(AbsolutePath("roms", "C:\\Games"), "C:\\Games\\roms");
  EXPECT_EQ(AbsolutePath("roms", "C:\\"), "C:\\roms");
  EXPECT_EQ(AbsolutePath("\\roms", "D:\\Games"), "D:\\roms");
  EXPECT_EQ(JoinPath("C:\\", "ListInfo.tmp"), "C:\\\\ListInfo.tmp");
  EXPECT_EQ(FileNameKey("Name.Zip"), FileNameKey("NAME.ZIP"));
}

TEST(Win32Files, ExistenceSharingAndErrorCodes) {
  TempFolder folder;
  test::WriteFile(folder / "a.txt", "x");
  EXPECT_TRUE(FileExists(folder / "a.txt"));
  EXPECT_TRUE(FileExists(folder / "A.TXT"));  // names match regardless of letter case
  EXPECT_FALSE(FileExists(folder.Path().string()));
  EXPECT_TRUE(FolderExists(folder.Path().string()));
  EXPECT_EQ(CurrentFolder().find('/'), std::string::npos);

  // Another program writing the file does not keep it from being read.
  HANDLE writer = ::CreateFileA((folder / "a.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(LoadLineList(folder / "a.txt"), LineList{"x"});
  ::CloseHandle(writer);

  // One that shares nothing gives the system's own code, 32.
  HANDLE locker = ::CreateFileA((folder / "a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  EXPECT_EQ(test::FailureOf([&] { TextFileReader reader(folder / "a.txt"); }), "I/O error 32");
  ::CloseHandle(locker);
}

}  // namespace
}  // namespace fp
