#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/collation.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "test_support.h"
#include "text/scan.h"
#include "text/text.h"

namespace fp {
namespace {

using test::FailureOf;
using test::TempFolder;
using test::WriteFile;

TEST(LineList, SplitsAtEveryLineBreakAndStopsAtNul) {
  struct Case {
    std::string text;
    LineList lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\rb\r\r", {"a", "b", ""}},
      {"\n", {""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {std::string("a\n\0b", 4), {"a"}},
      {"\xEF\xBB\xBF[Category]\r\nx=1", {"\xEF\xBB\xBF[Category]", "x=1"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
    WriteFile(folder / "f.txt", c.text);
    EXPECT_EQ(LoadLineList(folder / "f.txt"), c.lines) << c.text;
  }
}

TEST(LineList, MissingFileCannotBeOpened) {
  TempFolder folder;
  EXPECT_EQ(FailureOf([&] { LoadLineList(folder / "absent.txt"); }),
            "Cannot open file " + (folder / "absent.txt"));
}

TEST(TextFile, ReadsLinesByTheTextFileRules) {
  struct Case {
    std::string text;
    LineList lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\n", {"ab"}},  // a lone CR is dropped
      {"a\n\x1A"
       "b\nc\n",
       {"a"}},
      {"a\x1A"
       "b\n",
       {"a\x1A"
        "b"}},  // only at a line start does byte 26 end the file
      {"\n\n", {"", ""}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    WriteFile(folder / "t.txt", c.text);
    TextFileReader reader(folder / "t.txt");
    LineList lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(TextFile, FailuresCarryTheErrorCodeTexts) {
  TempFolder folder;
  auto message = [](const std::string& path) {
    return FailureOf([&] { TextFileReader reader(path); });
  };
  EXPECT_EQ(message(folder / "absent.ini"), "File not found");
  // Windows numbers a missing folder on the way apart from a missing file.
  EXPECT_EQ(message(folder / "absent/x.ini"),
            test::kWindows ? "Invalid filename" : "File not found");
  WriteFile(folder / "file", "x");
  EXPECT_EQ(message(folder / "file/x.ini"), "Invalid filename");
  EXPECT_EQ(message(folder.Path().string()), "File access denied");

  const std::vector<std::pair<int, std::string>> codes = {{2, "File not found"},
                                                          {3, "Invalid filename"},
                                                          {4, "Too many open files"},
                                                          {5, "File access denied"},
                                                          {100, "Read beyond end of file"},
                                                          {101, "Disk full"},
                                                          {106, "Invalid numeric input"},
                                                          {32, "I/O error 32"}};
  for (const auto& [code, text] : codes) EXPECT_EQ(IoErrorText(code), text);
}

TEST(Text, TrimAndContains) {
  EXPECT_EQ(Trim(" \t\x01 a b \r\n\x1F"), "a b");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // only codes 32 and below
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Contains("\tcloneof pacman", "cloneof"), 2u);
  EXPECT_EQ(Contains("abc", "C"), 0u);
  EXPECT_EQ(Contains("abcabc", "bc"), 2u);
}

// The scan paths this processor runs; each one that does not is named on the way.
std::vector<ScanPath> RunningScanPaths() {
  std::vector<ScanPath> paths;
  for (ScanPath path : kScanPaths) {
    if (ScanPathRuns(path)) {
      paths.push_back(path);
    } else {
      std::cout << "no " << ScanPathName(path) << " on this processor: not tried\n";
    }
  }
  return paths;
}

// The places a plain search finds: each set has a byte at its offset from the place, a byte past
// the text's end reading as NUL; only the first run of places is looked at.
template <std::size_t N>
std::vector<std::uint64_t> PlainPlaces(std::string_view text, const ByteSetAt (&sets)[N]) {
  const std::size_t places = std::min(text.size(), kScanBlock * kScanRun);
  std::vector<std::uint64_t> found((places + kScanBlock - 1) / kScanBlock, 0);
  for (std::size_t i = 0; i < places; ++i) {
    bool all = true;
    for (const ByteSetAt& s : sets) {
      const char byte = i + s.offset < text.size() ? text[i + s.offset] : '\0';
      bool in = false;
      for (std::size_t k = 0; k < s.set.Count(); ++k) in = in || s.set[k] == byte;
      all = all && in;
    }
    if (all) found[i / kScanBlock] |= std::uint64_t{1} << (i % kScanBlock);
  }
  return found;
}

template <std::size_t N>
std::vector<std::uint64_t> ScannedPlaces(std::string_view text, const ByteSetAt (&sets)[N],
                                         ScanPath path) {
  std::uint64_t found[kScanRun];
  const std::size_t places = FindBytes(text, sets, found, path);
  return std::vector<std::uint64_t>(found, found + (places + kScanBlock - 1) / kScanBlock);
}

// Every path finds the places a plain search finds: texts of every length around the block and
// run sizes (each one a copy of its own, so that a read past its end is caught by the sanitizer),
// sets of one to sixteen bytes, NUL and bytes above 127 among them, at offsets up to the largest.
TEST(Scan, EveryPathFindsWhatAPlainSearchFinds) {
  std::mt19937 random(5);
  const std::string alphabet("ab\r\n\0\xFF<\"", 8);
  auto pick = [&](std::size_t most) {
    std::string text;
    for (std::size_t n = random() % (most + 1); n > 0; --n) {
      text.push_back(alphabet[random() % alphabet.size()]);
    }
    return text;
  };
  auto set = [&] {
    std::string bytes = pick(ByteSet::kMaxBytes - 1);
    bytes.push_back(alphabet[random() % alphabet.size()]);
    return ByteSetAt{ByteSet(bytes), random() % (kMaxOffset + 1)};
  };
  for (ScanPath path : RunningScanPaths()) {
    for (int round = 0; round < 3000; ++round) {
      const std::size_t most = round % 10 == 0 ? kScanBlock * kScanRun + 200 : 3 * kScanBlock;
      const std::string text = pick(most);
      const std::unique_ptr<char[]> own(new char[text.size()]);
      std::memcpy(own.get(), text.data(), text.size());
      const std::string_view view(own.get(), text.size());
      const ByteSetAt one[1] = {{set().set, 0}};
      const ByteSetAt two[2] = {set(), set()};
      const ByteSetAt three[3] = {set(), set(), set()};
      ASSERT_EQ(ScannedPlaces(view, one, path), PlainPlaces(view, one))
          << ScanPathName(path) << " one set, text of " << text.size();
      ASSERT_EQ(ScannedPlaces(view, two, path), PlainPlaces(view, two))
          << ScanPathName(path) << " two sets, text of " << text.size();
      ASSERT_EQ(ScannedPlaces(view, three, path), PlainPlaces(view, three))
          << ScanPathName(path) << " three sets, text of " << text.size();
    }
  }
}

// Every byte value told apart from every other by every path: the 256 values in a row, turned so
// that each one stands at each place of an eight-byte word, the text ending inside a word; sets of
// one to three bytes (a byte and its neighbours, the high bit flipped, NUL) at small offsets.
TEST(Scan, EveryPathTellsEveryByteValueApart) {
  for (ScanPath path : RunningScanPaths()) {
    for (std::size_t turn = 0; turn < 8; ++turn) {
      std::string text;
      for (std::size_t i = 0; i < 256 + 5; ++i) text.push_back(static_cast<char>(i + turn));
      for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::string sets[] = {std::string(1, c),
                                    {c, static_cast<char>(byte + 1)},
                                    {c, static_cast<char>(byte ^ 0x80), '\0'}};
        for (const std::string& bytes : sets) {
          for (std::size_t offset : {0u, 1u, 3u}) {
            const ByteSetAt one[1] = {{ByteSet(bytes), offset}};
            const ByteSetAt two[2] = {{ByteSet(bytes), offset}, {ByteSet(bytes), offset + 1}};
            ASSERT_EQ(ScannedPlaces(text, one, path), PlainPlaces(text, one))
                << ScanPathName(path) << " byte " << byte << " turned " << turn << " at " << offset;
            ASSERT_EQ(ScannedPlaces(text, two, path), PlainPlaces(text, two))
                << ScanPathName(path) << " byte " << byte << " turned " << turn << " at " << offset;
          }
        }
      }
    }
  }
}

TEST(Text, FindLineBreakAgreesWithThePlainSearch) {
  for (ScanPath path : RunningScanPaths()) {
    std::mt19937 random(9);
    for (int round = 0; round < 20000; ++round) {
      std::string text;
      for (std::size_t n = random() % (round % 100 == 0 ? 20000 : 300); n > 0; --n) {
        text.push_back(std::string("abcdefgh\r\n\0", 11)[random() % (round % 2 ? 11 : 9)]);
      }
      const char* end = text.data() + text.size();
      const std::size_t expected = text.find_first_of(std::string_view("\r\n\0", 3));
      ASSERT_EQ(FindLineBreak(text.data(), end, path),
                expected == std::string::npos ? end : text.data() + expected)
          << ScanPathName(path) << " \"" << text << '"';
    }
  }
}

TEST(FullStop, AppendedOnlyAfterCharactersAboveTheFullStop) {
  EXPECT_EQ(WithFullStop("Cannot open file tarvolinfav.txt"), "Cannot open file tarvolinfav.txt.");
  EXPECT_EQ(WithFullStop("List index out of bounds (3)"), "List index out of bounds (3)");
  EXPECT_EQ(WithFullStop("Error, tempfiles could not be created!"),
            "Error, tempfiles could not be created!");
  EXPECT_EQ(WithFullStop("ends."), "ends.");
  EXPECT_EQ(WithFullStop("File /"), "File /.");
  EXPECT_EQ(WithFullStop(""), "");
}

TEST(AtomicFile, ReplacesWholeOrLeavesThePreviousFile) {
  TempFolder folder;
  WriteFile(folder / "All.atf", "old\r\n");
  {
    AtomicFileWriter writer(folder / "All.atf", "All.atf");
    writer.Write("new\r\n");
    // Not committed: the previous content stays and no temporary file is left behind.
  }
  EXPECT_EQ(test::ReadFile(folder / "All.atf"), "old\r\n");
  {
    AtomicFileWriter writer(folder / "All.atf", "All.atf");
    writer.Write("new\r\n");
    writer.Commit();
  }
  EXPECT_EQ(test::ReadFile(folder / "All.atf"), "new\r\n");
  bool ok = false;
  EXPECT_EQ(ListFolder(folder.Path().string(), ok).size(), 1u);

  std::filesystem::create_directory(folder.Path() / "Maze.atf");
  EXPECT_EQ(FailureOf([&] {
              AtomicFileWriter writer(folder / "Maze.atf", "Maze.atf");
              writer.Commit();
            }),
            "Cannot create file Maze.atf");
  EXPECT_EQ(ListFolder(folder.Path().string(), ok).size(), 2u);
  EXPECT_THROW(AtomicFileWriter(folder / "absent/Misc.atf", "Misc.atf"), RunError);
}

TEST(Folders, EntriesWithTheirKindsAndSizes) {
  test::TempFolder folder;
  test::WriteFile(folder / "galaga.zip", "12345");
  test::WriteFile(folder / "empty.7z", "");
  std::filesystem::create_directory(folder.Path() / "puckman");
  bool ok = false;
  std::vector<FolderEntry> entries = ListFolderEntries(folder.Path().string(), ok);
  ASSERT_TRUE(ok);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "empty.7z");
  EXPECT_EQ(entries[0].kind, EntryKind::kFile);
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[1].name, "galaga.zip");
  EXPECT_EQ(entries[1].kind, EntryKind::kFile);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "puckman");
  EXPECT_EQ(entries[2].kind, EntryKind::kFolder);
  EXPECT_TRUE(ListFolderEntries((folder / "absent"), ok).empty());
  EXPECT_FALSE(ok);
}

TEST(Paths, FolderAndFileParts) {
  // Written with "/" and given to the system with its own separator.
  auto native = [](std::string path) {
    for (char& c : path) {
      if (c == '/') c = PathSeparator();
    }
    return test::kWindows && !path.empty() && path[0] == '\\' ? "C:" + path : path;
  };
  EXPECT_EQ(FolderPart(native("/usr/games/mame")), native("/usr/games/"));
  EXPECT_EQ(FolderPart("mame"), "");
  EXPECT_EQ(FileNamePart(native("/usr/games/mame")), "mame");
  EXPECT_EQ(AbsolutePath(native("x/y"), native("/base")), native("/base/x/y"));
  EXPECT_EQ(AbsolutePath(native("/abs"), native("/base")), native("/abs"));
  EXPECT_TRUE(FileExists(test::Fixture("../test_platform.cpp")));
  EXPECT_FALSE(FileExists(test::Fixture("")));
}

// The comparison ignores letter case and keeps accents; sort keys agree with it.
TEST(Collation, CaseInsensitiveLinguisticOrder) {
  auto collation = MakeCollation("");
  EXPECT_EQ(collation->Compare("pacman", "PacMan"), 0);
  EXPECT_LT(collation->Compare("apple", "Banana"), 0);
  EXPECT_NE(collation->Compare("resume", "r\xE9sum\xE9"), 0);
  EXPECT_EQ(collation->Compare("r\xE9sum\xE9", "R\xC9SUM\xC9"), 0);
  EXPECT_EQ(collation->SortKey("Pac-Man"), collation->SortKey("pac-man"));
  EXPECT_LT(collation->SortKey("Pac-Man"), collation->SortKey("Pac-Man 2"));
  EXPECT_EQ(collation->Upper("pacman"), "PACMAN");
  if (test::kWindows) return;  // the system's own rules for texts in its code page
  EXPECT_NE(collation->Compare("resume", "r\xC3\xA9sum\xC3\xA9"), 0);
  // Windows-1252 and UTF-8 spellings of the same text are one text.
  EXPECT_EQ(collation->Compare("caf\xE9", "CAF\xC3\x89"), 0);
  EXPECT_LT(collation->Compare("a",
                               "\xC3\xA4"
                               "b"),
            0);
  EXPECT_EQ(collation->Upper("straße"), "STRASSE");
  EXPECT_EQ(MakeCollation("tr_TR")->Upper("pacmani"), "PACMAN\xC4\xB0");
}

// Per-character keys of printable ASCII texts order as the full comparison, their ties broken by
// the sort keys, and two such texts are equal exactly when their letters' case alone differs.
TEST(Collation, SimpleKeysAgreeWithTheFullComparison) {
  std::vector<std::unique_ptr<Collation>> collations;
  collations.push_back(MakeCollation("C.UTF-8"));
  // Under Wine every comparison is a slow call: fewer characters, word sort's own among them.
  std::string alphabet = "-'(09Az|";
  if (test::kWindows) {
    collations.push_back(MakeUserCollation());
  } else {
    alphabet += " !\"#%&)*+,./:;<=>?@Z[\\]^_`a{}~";
  }
  std::vector<std::string> texts;
  for (char a : alphabet) {
    for (char b : alphabet) texts.push_back(std::string{a, b});
    texts.push_back(std::string{a});
    texts.push_back(std::string{a} + "|x");
  }
  auto fold = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  for (const auto& collation : collations) {
    ASSERT_TRUE(collation->HasSimpleKeys());
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        int full = collation->Compare(a, b);
        int simple = collation->SimpleKey(a).compare(collation->SimpleKey(b));
        if (simple == 0) simple = collation->SortKey(a).compare(collation->SortKey(b));
        ASSERT_EQ(full < 0, simple < 0) << '"' << a << "\" \"" << b << '"';
        ASSERT_EQ(full == 0, fold(a) == fold(b)) << '"' << a << "\" \"" << b << '"';
      }
    }
  }
  if (!test::kWindows) {
    EXPECT_FALSE(MakeCollation("sv_SE")->HasSimpleKeys());  // tailored: no per-character keys
  }
}

// One collation serves every thread of a run: texts of every kind and length get the same answers
// on several threads at once as on one.
TEST(Collation, OneCollationAnswersSeveralThreadsAtOnce) {
  auto collation = MakeCollation("");
  const std::string longText(300, 'x');
  std::vector<std::string> texts = {
      "Pac-Man",         "r\xE9sum\xE9",        "R\xC3\x89SUM\xC3\x89",
      longText + "\xE9", longText + "\xC3\x89", longText + "-2"};
  if (!test::kWindows) {
    // Long Windows-1252 and UTF-8 spellings of one text are one text, as short ones are.
    EXPECT_EQ(collation->Compare(texts[3], texts[4]), 0);
    EXPECT_EQ(collation->SortKey(texts[3]), collation->SortKey(texts[4]));
  }
  struct Answers {
    std::string key;
    std::string upper;
    int order;  // against the next text
    bool operator==(const Answers&) const = default;
  };
  auto answer = [&](std::size_t i) {
    const std::string& next = texts[(i + 1) % texts.size()];
    return Answers{collation->SortKey(texts[i]), collation->Upper(texts[i]),
                   collation->Compare(texts[i], next)};
  };
  std::vector<Answers> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) expected.push_back(answer(i));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        const std::size_t i = (t + static_cast<std::size_t>(round)) % texts.size();
        if (!(answer(i) == expected[i])) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// A text is simple when every byte is printable ASCII, wherever in the text the others stand.
TEST(Collation, SimpleTextsAreThoseOfPrintableAsciiOnly) {
  for (std::size_t size : {1u, 7u, 8u, 9u, 16u, 23u}) {
    const std::string plain(size, 'a');
    EXPECT_TRUE(Collation::IsSimple(plain)) << size;
    for (int byte = 0; byte < 256; ++byte) {
      const bool printable = byte >= 32 && byte <= 126;
      for (std::size_t at = 0; at < size; ++at) {
        std::string text = plain;
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(Collation::IsSimple(text), printable) << byte << " at " << at << " of " << size;
      }
    }
  }
  EXPECT_TRUE(Collation::IsSimple(""));
  EXPECT_TRUE(Collation::IsSimple(" ~~~~~~~~ "));
}

}  // namespace
}  // namespace fp
