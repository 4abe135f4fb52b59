// The SQLite catalogue on real files in temporary folders: what is recorded
// comes back whole, the same identity is one disk with several printings,
// searches by DOS wildcards, words and text find what they should and
// nothing else (names with odd bytes and quotes included), duplicates group
// the right disks, a foreign or newer file is refused untouched, writers in
// parallel lose nothing, and a writer killed mid-diskette leaves no half of
// it behind.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue_location.h"
#include "catalogue/diskette_reading.h"
#include "support/drive_test_support.h"
#include "support/temp_dir.h"

namespace quentaro::catalogue {
namespace {

// The bytes count up from the seed, modulo 256, so Digest(1) is 1, 2, 3 and so on. The first byte
// is the seed itself, which makes digests of different seeds differ and lets a test say "same
// contents" by repeating a seed.
Sha256 Digest(std::uint8_t seed) {
  Sha256 d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(seed + i);
  return d;
}

// Date, time and attribute are the same for each file made here, so files differ just by name,
// size and seed. Two calls with one seed stand for two files of equal contents, which the
// duplicate tests rely on.
FileRecord File(const std::string& name, std::uint8_t seed, std::uint32_t size = 100) {
  return {.name = name,
          .size = size,
          .date = 0x1A21,
          .time = 0x6000,
          .attribute = 0x20,
          .sha256 = Digest(seed)};
}

// The other fields are derived from the two names, and tests count on the results: label
// "UTILITIES" gives the volume "UTILITIES_VOL" that a word search looks for, and identity "ccc"
// gives the source "/img/ccc.img" that Resolve is asked for.
DisketteRecord Disk(const std::string& identity, const std::string& label,
                    std::vector<FileRecord> files) {
  DisketteRecord d;
  d.identity = identity;
  d.label = label;
  d.volume = label + "_VOL";
  d.serial = 0x12345678;
  d.source = "/img/" + identity + ".img";
  d.form = "raw image";
  // The geometry and the byte count below agree: 80 * 2 * 18 * 512 = 1474560. Change them
  // together.
  d.geometry = Geometry{.cylinders = 80, .heads = 2, .sectors = 18, .sector_bytes = 512};
  d.image_bytes = 1474560;
  // The image digest follows from the length of the identity alone: "a" gives seed 7, "bb" 14,
  // "ccc" 21. Identities of equal length therefore share an image digest, and a test that looks at
  // equal images has to set its own.
  d.image_sha256 = Digest(static_cast<std::uint8_t>(identity.size() * 7));
  d.free_bytes = 1000;
  d.files = std::move(files);
  return d;
}

// A function that returns a value cannot use ASSERT, so a failed opening is noted as a failure and
// a null pointer goes back. Tests that could meet one assert the pointer before they go on.
std::unique_ptr<Catalogue> Open(const std::string& path) {
  Opened opened = OpenCatalogue(path, OpenMode::kReadWrite);
  EXPECT_TRUE(opened.catalogue) << opened.error;
  return std::move(opened.catalogue);
}

// Binary mode keeps each byte as it is, for comparing a file before and after. A file that cannot
// be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks the file through a connection of its own, so the answer is what has been committed, not
// what a Catalogue object believes. The first column of the first row is returned.
std::int64_t Number(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  // The answer when the query cannot be prepared or gives no row. No count is negative, so a test
  // that expects 0 is not satisfied by a query that failed.
  std::int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
  }
  // The statement has to go before the connection: sqlite3_close refuses to close while a
  // statement is still open. Finalizing a null statement does nothing.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return value;
}

// Runs one or more statements, separated by semicolons, on a file that is created if it is not
// there. The ASSERT leaves this function and not the test that called it.
void Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  // The message is allocated by SQLite and has to be freed by it; on success it is null, and
  // freeing null does nothing.
  sqlite3_free(message);
  sqlite3_close(db);
}

// A name of DOS's odd bytes: a control code, "+", "[", a quote and E-acute
// (code page 437 90h), as UTF-8.
const std::string kOddName = Cp437Text("\x01+[\"\x90.X'Y");

// Fills every optional field that Show gives back, and mixes a plain name, a name of odd bytes and
// an empty file, so that a column dropped, swapped or wrongly converted on the way in or out shows
// up.
TEST(Catalogue, RecordedDiskComesBackWhole) {
  test_support::TempDir dir;
  auto catalogue = Open(dir / "c.sqlite");
  DisketteRecord d = Disk("a", "WORDPERFECT 5.1",
                          {File("WP.EXE", 1, 251904), File(kOddName, 2), File("EMPTY", 3, 0)});
  // A file whose contents were not read has no digest. It must come back without one, not as a
  // digest of zeros; the comparison of optionals in the loop below checks that.
  d.files[2].sha256.reset();
  d.member = "WP1.IMD";
  const auto recorded =
      catalogue->Record(d, Printing{.labelled_at = 600000000, .label = d.label, .target = "pdf:x"});
  ASSERT_TRUE(recorded.error.empty()) << recorded.error;
  EXPECT_TRUE(recorded.added);
  std::string error;
  const auto shown = catalogue->Show(recorded.id, error);
  ASSERT_TRUE(shown) << error;
  const DisketteRecord& r = shown->record;
  EXPECT_EQ(r.identity, d.identity);
  EXPECT_EQ(r.label, d.label);
  EXPECT_EQ(r.volume, d.volume);
  EXPECT_EQ(r.serial, d.serial);
  EXPECT_EQ(r.source, d.source);
  EXPECT_EQ(r.member, "WP1.IMD");
  EXPECT_EQ(r.form, d.form);
  ASSERT_TRUE(r.geometry);
  EXPECT_EQ(r.geometry->sectors, 18u);
  EXPECT_EQ(r.image_bytes, d.image_bytes);
  EXPECT_EQ(r.image_sha256, d.image_sha256);
  EXPECT_EQ(r.free_bytes, d.free_bytes);
  ASSERT_EQ(r.files.size(), 3u);
  // Comparing by index checks the order too: files come back in the order of the directory they
  // were recorded from.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.files[i].name, d.files[i].name) << i;
    EXPECT_EQ(r.files[i].size, d.files[i].size) << i;
    EXPECT_EQ(r.files[i].date, d.files[i].date) << i;
    EXPECT_EQ(r.files[i].time, d.files[i].time) << i;
    EXPECT_EQ(r.files[i].attribute, d.files[i].attribute) << i;
    EXPECT_EQ(r.files[i].sha256, d.files[i].sha256) << i;
  }
  ASSERT_EQ(shown->printings.size(), 1u);
  EXPECT_EQ(shown->printings[0].labelled_at, 600000000);
  EXPECT_EQ(shown->printings[0].target, "pdf:x");
}

// Records one identity three times, twice with a printing. The disk's row is updated in place, its
// file list replaced and its printings added to, which the counts below tell apart.
TEST(Catalogue, SameIdentityIsOneDiskWithAPrintingEachTime) {
  test_support::TempDir dir;
  auto catalogue = Open(dir / "c.sqlite");
  const auto first = catalogue->Record(Disk("a", "ONE", {File("A.TXT", 1)}),
                                       Printing{.labelled_at = 1, .label = "ONE", .target = "t1"});
  // Found again under another name, from another path, with no printing.
  DisketteRecord again = Disk("a", "TWO", {File("A.TXT", 1), File("B.TXT", 2)});
  again.source = "/elsewhere/copy.img";
  // No printing is given here, so none may be added: three recordings end with two printings,
  // those labelled at 1 and 3.
  const auto second = catalogue->Record(again, std::nullopt);
  const auto third =
      catalogue->Record(again, Printing{.labelled_at = 3, .label = "TWO", .target = "t3"});
  ASSERT_TRUE(first.error.empty() && second.error.empty() && third.error.empty());
  EXPECT_EQ(first.id, second.id);
  EXPECT_EQ(first.id, third.id);
  EXPECT_FALSE(second.added);
  std::string error;
  const auto shown = catalogue->Show(first.id, error);
  ASSERT_TRUE(shown);
  // The three recordings brought 1, 2 and 2 files. Adding them up would give 5; replacing the list
  // each time gives the 2 of the last.
  EXPECT_EQ(shown->record.files.size(), 2u) << "the files are the latest reading's, once";
  EXPECT_EQ(shown->record.label, "TWO");
  EXPECT_EQ(shown->printings.size(), 2u);
  EXPECT_EQ(Number(dir / "c.sqlite", "SELECT count(*) FROM diskette"), 1);
  // The words follow the label: the old one is no longer found.
  EXPECT_TRUE(catalogue->Search({.patterns = {"ONE"}, .contains = {}}).disks.empty());
  EXPECT_EQ(catalogue->Search({.patterns = {"TWO"}, .contains = {}}).disks.size(), 1u);
}

// An image recorded from its file, then from an archive whose reader gives
// no file contents: the digests made the first time stay. Where the stored
// image is other bytes, nothing of it is carried over.
TEST(Catalogue, ADigestOnceMadeIsKeptWhenTheSameImageIsReadWithoutIt) {
  test_support::TempDir dir;
  auto catalogue = Open(dir / "c.sqlite");
  const auto raw =
      catalogue->Record(Disk("a", "ONE", {File("A.TXT", 1), File("B.TXT", 2)}), std::nullopt);
  DisketteRecord archived = Disk("a", "ONE", {File("A.TXT", 1), File("B.TXT", 2)});
  archived.form = "raw image in a zip archive";
  // The first file is now unread, while the second has a digest that differs from the stored one.
  // The two cases are told apart below: the stored Digest(1) fills the gap, and Digest(9) replaces
  // Digest(2).
  archived.files[0].sha256.reset();
  archived.files[1].sha256 = Digest(9);  // what this reading did make wins
  const auto again = catalogue->Record(archived, std::nullopt);
  ASSERT_TRUE(raw.error.empty() && again.error.empty()) << raw.error << again.error;
  std::string error;
  auto shown = catalogue->Show(raw.id, error);
  ASSERT_TRUE(shown) << error;
  ASSERT_EQ(shown->record.files.size(), 2u);
  EXPECT_EQ(shown->record.files[0].sha256, Digest(1));
  EXPECT_EQ(shown->record.files[1].sha256, Digest(9));
  EXPECT_EQ(shown->record.form, "raw image in a zip archive");

  // The same identity over other image bytes: its unread file stays unread.
  DisketteRecord changed = archived;
  // Until now both readings had the image digest that Disk derives from "a", Digest(7). Another
  // image digest means that the stored file digests describe other bytes, so keeping one for the
  // unread file would claim contents nobody read.
  changed.image_sha256 = Digest(200);
  ASSERT_TRUE(catalogue->Record(changed, std::nullopt).error.empty());
  shown = catalogue->Show(raw.id, error);
  ASSERT_TRUE(shown) << error;
  EXPECT_FALSE(shown->record.files[0].sha256);
}

// Gives each test its own catalogue of three disks and ten files (3, 3 and 4). The tests count on
// these numbers, on the order of the disks and on the names, so adding a file here changes
// expectations below.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = Open(dir_ / "c.sqlite");
    for (const DisketteRecord& d :
         {Disk("a", "WORDPERFECT 5.1",
               {File("WP.EXE", 1), File("WPHELP.HLP", 2), File("README", 3)}),
          Disk("bb", "GAMES DISK", {File("DOOM.EXE", 4), File("WP.BAT", 5), File(kOddName, 6)}),
          // ORTRTON.DAT holds every three letters of ORTON, not side by side.
          Disk("ccc", "UTILITIES",
               {File("PKZIP.EXE", 7), File("KEYWORD.TXT", 8), File("NORTON.DAT", 9),
                File("ORTRTON.DAT", 10)})}) {
      // The index in ids_ follows the list above: 0 is WORDPERFECT 5.1, 1 is GAMES DISK and 2 is
      // UTILITIES.
      ids_.push_back(catalogue_->Record(d, std::nullopt).id);
    }
  }

  // Declared before the catalogue, and so destroyed after it: members go in reverse order, which
  // closes the database before its folder is removed.
  test_support::TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
  std::vector<std::int64_t> ids_;
};

// One table for the three ways of searching. A pattern is matched against file names by DOS rules
// and against the words of label and volume; text is looked for inside file names, which is why
// "WORD" finds KEYWORD.TXT but not the disk WORDPERFECT 5.1.
TEST_F(SearchTest, PatternsWordsAndText) {
  struct Case {
    const char* name;
    // The patterns come first, then the optional text. Where both are given, a file that either of
    // them finds is a hit.
    SearchQuery query;
    std::vector<std::string> files;  // "disk label: file name", in order
    std::vector<std::string> disks;
  };
  // Some rows need a closer look. ORTON splits into ORT, RTO and TON, and ORTRTON contains all
  // three, so an index of three-letter pieces alone would report it wrongly. "ZI" is too short for
  // such a piece and must still be found. Code page 437 82h is the small e-acute, which has to
  // match the capital 90h in the stored name.
  const Case cases[] = {
      {"extension",
       {{"*.EXE"}, {}},
       {"WORDPERFECT 5.1: WP.EXE", "GAMES DISK: DOOM.EXE", "UTILITIES: PKZIP.EXE"},
       {}},
      {"prefix and any extension",
       {{"WP*.*"}, {}},
       {"WORDPERFECT 5.1: WP.EXE", "WORDPERFECT 5.1: WPHELP.HLP", "GAMES DISK: WP.BAT"},
       {}},
      {"small letters", {{"wp*.exe"}, {}}, {"WORDPERFECT 5.1: WP.EXE"}, {}},
      {"question marks", {{"?P.???"}, {}}, {"WORDPERFECT 5.1: WP.EXE", "GAMES DISK: WP.BAT"}, {}},
      {"no extension is only names without one", {{"README"}, {}}, {"WORDPERFECT 5.1: README"}, {}},
      {"star alone: names without extension", {{"*"}, {}}, {"WORDPERFECT 5.1: README"}, {}},
      {"a word of a label", {{"games"}, {}}, {}, {"GAMES DISK"}},
      {"a word of a volume", {{"UTILITIES_VOL"}, {}}, {}, {"UTILITIES"}},
      {"a part of a word is no word", {{"GAM"}, {}}, {}, {}},
      {"odd bytes by wildcard", {{Cp437Text("?+[\"\x90.*")}, {}}, {"GAMES DISK: " + kOddName}, {}},
      {"odd bytes typed in small letters",
       {{Cp437Text("\x01+[\"\x82.X'Y")}, {}},
       {"GAMES DISK: " + kOddName},
       {}},
      {"text inside names", {{}, std::string("WORD")}, {"UTILITIES: KEYWORD.TXT"}, {}},
      {"text of two letters", {{}, std::string("ZI")}, {"UTILITIES: PKZIP.EXE"}, {}},
      {"text is its letters side by side, not only all of them",
       {{}, std::string("ORTON")},
       {"UTILITIES: NORTON.DAT"},
       {}},
      {"text in small letters", {{}, std::string("orton.d")}, {"UTILITIES: NORTON.DAT"}, {}},
      {"text of three with a quote", {{}, Cp437Text("+[\"\x90")}, {"GAMES DISK: " + kOddName}, {}},
      {"text with a quote", {{}, Cp437Text("\"\x90")}, {"GAMES DISK: " + kOddName}, {}},
      {"quotes and SQL are only text", {{"\"x' OR 1=1 --"}, std::string("' OR ''='")}, {}, {}},
      {"FTS syntax is only text", {{"GAMES OR UTILITIES"}, {}}, {}, {}},
      {"nothing", {{"*.COM"}, {}}, {}, {}},
      {"two patterns",
       {{"DOOM.EXE", "README"}, {}},
       {"WORDPERFECT 5.1: README", "GAMES DISK: DOOM.EXE"},
       {}},
      {"a file two patterns find is one hit",
       {{"WP*.*", "*.EXE"}, {}},
       {"WORDPERFECT 5.1: WP.EXE", "WORDPERFECT 5.1: WPHELP.HLP", "GAMES DISK: DOOM.EXE",
        "GAMES DISK: WP.BAT", "UTILITIES: PKZIP.EXE"},
       {}},
      {"a file a pattern and the text find is one hit",
       {{"*.DAT"}, std::string("ORTON")},
       {"UTILITIES: NORTON.DAT", "UTILITIES: ORTRTON.DAT"},
       {}},
  };
  for (const Case& c : cases) {
    const SearchResult result = catalogue_->Search(c.query);
    // The rows with quotes, SQL or FTS operators depend on this check: text taken as syntax could
    // end in an error with no hits, which the empty lists alone would accept.
    EXPECT_EQ(result.error, "") << "case: " << c.name;
    std::vector<std::string> files;
    for (const FileHit& hit : result.files) files.push_back(hit.disk.label + ": " + hit.file.name);
    std::vector<std::string> disks;
    for (const DiskSummary& disk : result.disks) disks.push_back(disk.label);
    // Whole vectors are compared, so order and repetition count. Hits follow the disks and then
    // the directory, not the patterns: README is asked for second but listed first, as its disk
    // comes first.
    EXPECT_EQ(files, c.files) << "case: " << c.name;
    EXPECT_EQ(disks, c.disks) << "case: " << c.name;
  }
}

// A disk recorded again has its files written after every other disk's:
// its hits still come in the order of the disks, and of its directory.
TEST_F(SearchTest, ADiskRecordedAgainKeepsItsPlaceInTheHits) {
  // The same identity keeps its number, ids_[0], though its files are written anew. Hits sorted by
  // file row would now put this disk after UTILITIES. The new directory has WP.EXE before
  // WPWIN.EXE, and the hits must follow that as well.
  ASSERT_EQ(catalogue_
                ->Record(Disk("a", "WORDPERFECT 5.1",
                              {File("WPHELP.HLP", 2), File("WP.EXE", 1), File("WPWIN.EXE", 11)}),
                         std::nullopt)
                .id,
            ids_[0]);
  std::vector<std::string> files;
  for (const FileHit& hit : catalogue_->Search({{"*.EXE"}, {}}).files) {
    files.push_back(hit.disk.label + ": " + hit.file.name);
  }
  EXPECT_EQ(files,
            (std::vector<std::string>{"WORDPERFECT 5.1: WP.EXE", "WORDPERFECT 5.1: WPWIN.EXE",
                                      "GAMES DISK: DOOM.EXE", "UTILITIES: PKZIP.EXE"}));
}

TEST_F(SearchTest, ForgetRemovesDiskFilesAndWords) {
  std::string error;
  // Takes out GAMES DISK. The searches below go through file names, label words and text inside
  // names in turn, since an entry left behind in any of those would still bring up the forgotten
  // disk.
  ASSERT_TRUE(catalogue_->Forget(ids_[1], error)) << error;
  // Forgetting the same number twice answers false, as there is no longer a disk to remove.
  EXPECT_FALSE(catalogue_->Forget(ids_[1], error));
  EXPECT_TRUE(
      catalogue_->Search({.patterns = {"DOOM.EXE", "GAMES"}, .contains = {}}).files.empty());
  EXPECT_TRUE(catalogue_->Search({.patterns = {"GAMES"}, .contains = {}}).disks.empty());
  EXPECT_TRUE(catalogue_->Search({.patterns = {}, .contains = std::string("DOOM")}).files.empty());
  EXPECT_EQ(catalogue_->Search({.patterns = {"*.EXE"}, .contains = {}}).files.size(), 2u);
  // Ten files less the three of GAMES DISK. The rows are counted in the file itself because a
  // search would not show files left without a disk.
  EXPECT_EQ(Number(dir_ / "c.sqlite", "SELECT count(*) FROM file"), 7);
}

// A disk may be named by its number, with or without "#", by its label or by its source. A label
// counts as a whole: "GAMES" is a word of a label and finds a disk in Search, but it resolves to
// nothing here.
TEST_F(SearchTest, ResolveByNumberLabelOrSource) {
  struct Case {
    const char* name;
    std::string disk;
    std::size_t found;
  };
  const Case cases[] = {
      {"number", std::to_string(ids_[2]), 1},
      {"number with #", "#" + std::to_string(ids_[0]), 1},
      {"label", "GAMES DISK", 1},
      {"source", "/img/ccc.img", 1},
      {"no such number", "999", 0},
      {"no such name", "GAMES", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(catalogue_->Resolve(c.disk, error).size(), c.found) << "case: " << c.name;
    // Finding nothing is an answer, not an error: the list is empty and the error stays empty too.
    EXPECT_EQ(error, "") << "case: " << c.name;
  }
}

// A file counts as a duplicate when equal contents lie on more than one disk. Seed 9 is on A and B
// and makes a group; seed 7 is twice on B alone and does not; seed 5 is on both disks, but with
// size 0, and is left out.
TEST(Catalogue, DuplicatesAreSameImagesAndSameContentsOnSeveralDisks) {
  test_support::TempDir dir;
  auto catalogue = Open(dir / "c.sqlite");
  DisketteRecord a = Disk("a", "A", {File("X.TXT", 1), File("SAME.TXT", 9), File("E1", 5, 0)});
  DisketteRecord b =
      Disk("b", "B", {File("Y.TXT", 9), File("TWICE1", 7), File("TWICE2", 7), File("E2", 5, 0)});
  DisketteRecord c = Disk("c", "C", {File("Z.TXT", 3)});
  // a and c are the same image under two identities (found in two archives).
  c.image_sha256 = a.image_sha256 = Digest(100);
  b.image_sha256 = Digest(200);
  for (const auto& d : {a, b, c}) ASSERT_EQ(catalogue->Record(d, std::nullopt).error, "");
  const Duplicates dup = catalogue->FindDuplicates();
  ASSERT_EQ(dup.error, "");
  ASSERT_EQ(dup.images.size(), 1u);
  ASSERT_EQ(dup.images[0].size(), 2u);
  EXPECT_EQ(dup.images[0][0].label, "A");
  EXPECT_EQ(dup.images[0][1].label, "C");
  // SAME.TXT on A and Y.TXT on B; not the two copies on B alone, not the
  // empty files.
  ASSERT_EQ(dup.files.size(), 1u);
  ASSERT_EQ(dup.files[0].size(), 2u);
  EXPECT_EQ(dup.files[0][0].file.name, "SAME.TXT");
  EXPECT_EQ(dup.files[0][1].file.name, "Y.TXT");
}

TEST(Catalogue, ForeignAndNewerFilesAreRefusedUntouched) {
  test_support::TempDir dir;
  const std::string text = dir / "notes.txt";
  test_support::WriteText(text, "not a database at all, but long enough to be looked at\n");
  const std::string other = dir / "other.sqlite";
  Exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  // Made by the catalogue itself and then given a higher version, so it is a true catalogue in all
  // but that number. It must be refused as newer and not as a foreign file.
  const std::string newer = dir / "newer.sqlite";
  { Open(newer); }
  Exec(newer, "PRAGMA user_version = 99");
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"a text file", text, "not a Quentaro catalogue"},
      {"another program's database", other, "not a Quentaro catalogue"},
      {"a newer schema", newer, "newer"},
  };
  for (const Case& c : cases) {
    // Taken before the first opening and compared after both modes have tried, so a change made by
    // either shows. Each Opened is destroyed within its turn of the loop, before the file is read
    // again.
    const std::string before = ReadAll(c.path);
    for (const OpenMode mode : {OpenMode::kReadWrite, OpenMode::kReadOnly}) {
      const Opened opened = OpenCatalogue(c.path, mode);
      EXPECT_FALSE(opened.catalogue) << "case: " << c.name;
      EXPECT_NE(opened.error.find(c.says), std::string::npos)
          << opened.error << " case: " << c.name;
      EXPECT_NE(opened.error.find(c.path), std::string::npos) << "case: " << c.name;
    }
    EXPECT_EQ(ReadAll(c.path), before) << "case: " << c.name;
    // A WAL beside a foreign file would mean that the opening had begun to work on it. The newer
    // file is left out since the catalogue made it, and its files may have a WAL beside them
    // anyway.
    if (c.path != newer) {
      EXPECT_FALSE(std::filesystem::exists(c.path + "-wal")) << "case: " << c.name;
    }
  }
}

// The first schema as it was released, kept here as it stands so that the
// files it made stay openable when the schema moves on.
constexpr const char* kFirstSchemaFile = R"sql(
CREATE TABLE diskette (id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, label TEXT NOT NULL,
  volume TEXT, serial INTEGER, source TEXT NOT NULL, member TEXT NOT NULL, form TEXT NOT NULL,
  cylinders INTEGER, heads INTEGER, sectors INTEGER, sector_bytes INTEGER, image_bytes INTEGER,
  image_sha256 BLOB, free_bytes INTEGER NOT NULL, recorded_at INTEGER NOT NULL);
CREATE INDEX diskette_image ON diskette(image_sha256) WHERE image_sha256 IS NOT NULL;
CREATE TABLE printing (diskette INTEGER NOT NULL REFERENCES diskette(id) ON DELETE CASCADE,
  labelled_at INTEGER NOT NULL, label TEXT NOT NULL, target TEXT NOT NULL);
CREATE INDEX printing_diskette ON printing(diskette);
CREATE TABLE file (id INTEGER PRIMARY KEY, diskette INTEGER NOT NULL REFERENCES diskette(id)
  ON DELETE CASCADE, position INTEGER NOT NULL, name TEXT NOT NULL, extension TEXT NOT NULL,
  size INTEGER NOT NULL, date INTEGER NOT NULL, time INTEGER NOT NULL, attribute INTEGER NOT NULL,
  sha256 BLOB);
CREATE INDEX file_diskette ON file(diskette);
CREATE INDEX file_name ON file(name);
CREATE INDEX file_extension ON file(extension);
CREATE VIRTUAL TABLE diskette_words USING fts5(label, volume, content='diskette', content_rowid='id');
CREATE TRIGGER diskette_words_add AFTER INSERT ON diskette BEGIN
  INSERT INTO diskette_words(rowid, label, volume) VALUES (new.id, new.label, new.volume); END;
CREATE TRIGGER diskette_words_remove AFTER DELETE ON diskette BEGIN
  INSERT INTO diskette_words(diskette_words, rowid, label, volume)
    VALUES ('delete', old.id, old.label, old.volume); END;
CREATE TRIGGER diskette_words_change AFTER UPDATE OF label, volume ON diskette BEGIN
  INSERT INTO diskette_words(diskette_words, rowid, label, volume)
    VALUES ('delete', old.id, old.label, old.volume);
  INSERT INTO diskette_words(rowid, label, volume) VALUES (new.id, new.label, new.volume); END;
CREATE VIRTUAL TABLE file_text USING fts5(name, content='file', content_rowid='id',
  tokenize='trigram', detail='none');
CREATE TRIGGER file_text_add AFTER INSERT ON file BEGIN
  INSERT INTO file_text(rowid, name) VALUES (new.id, new.name); END;
CREATE TRIGGER file_text_remove AFTER DELETE ON file BEGIN
  INSERT INTO file_text(file_text, rowid, name) VALUES ('delete', old.id, old.name); END;
INSERT INTO diskette VALUES (1, 'image:old', 'OLD LABEL', 'OLDVOL', NULL, '/old.img', '',
  'raw image', NULL, NULL, NULL, NULL, 368640, NULL, 0, 700000000);
INSERT INTO file (diskette, position, name, extension, size, date, time, attribute, sha256)
  VALUES (1, 0, 'OLD.EXE', 'EXE', 10, 0, 0, 32, NULL);
INSERT INTO printing VALUES (1, 700000000, 'OLD LABEL', 'pdf:old.pdf');
PRAGMA application_id = 1363362132;
PRAGMA user_version = 1;
)sql";

// Each row makes a file as an earlier state would have left it, then opens it and uses it.
// Searching, recording and finding duplicates must all work on the result, and the old rows must
// still be there. A new schema version needs a row of its own here.
TEST(Catalogue, EveryEarlierSchemaIsBroughtUp) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    // Puts the starting file at the path it is given. The first row does nothing, so that Open
    // meets a path with no file.
    std::function<void(const std::string&)> make;
    std::size_t old_files;
  };
  const Case cases[] = {
      {"no file yet (version 0)", [](const std::string&) {}, 0},
      {"an empty file (version 0)", [](const std::string& p) { test_support::WriteText(p, ""); },
       0},
      {"the first schema", [](const std::string& p) { Exec(p, kFirstSchemaFile); }, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each row its own file; with a shared one, later rows would start from a
    // catalogue already brought up.
    const std::string path = dir / ("c" + std::to_string(n++) + ".sqlite");
    c.make(path);
    {
      auto catalogue = Open(path);
      ASSERT_TRUE(catalogue) << "case: " << c.name;
      EXPECT_EQ(catalogue->Search({.patterns = {"OLD.EXE"}, .contains = {}}).files.size(),
                c.old_files)
          << "case: " << c.name;
      EXPECT_EQ(catalogue->Record(Disk("new", "NEW", {File("NEW.EXE", 1)}), std::nullopt).error, "")
          << "case: " << c.name;
      EXPECT_EQ(catalogue->Record(Disk("new2", "NEW2", {File("SAME.EXE", 1)}), std::nullopt).error,
                "")
          << "case: " << c.name;
      const Duplicates dup = catalogue->FindDuplicates();
      EXPECT_EQ(dup.error, "") << "case: " << c.name;
      // NEW.EXE and SAME.EXE have the same seed and size and form the one group of two. OLD.EXE
      // was stored without a digest and must not join any group.
      ASSERT_EQ(dup.files.size(), 1u) << "case: " << c.name;
      EXPECT_EQ(dup.files[0].size(), 2u) << "case: " << c.name;
    }
    // The catalogue was closed at the end of the block above, so these queries read what the file
    // holds after it has been let go.
    EXPECT_EQ(Number(path, "PRAGMA user_version"), CatalogueSchemaVersion()) << "case: " << c.name;
    EXPECT_EQ(Number(path, "SELECT count(*) FROM file"), static_cast<std::int64_t>(c.old_files + 2))
        << "case: " << c.name;
    // Every step ran, the last included: the index duplicates groups by.
    EXPECT_EQ(Number(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'file_contents'"), 1)
        << "case: " << c.name;
    // Opened again, nothing is run twice.
    EXPECT_TRUE(Open(path)) << "case: " << c.name;
  }
}

// Runs body in a child process; answers its pid.
pid_t Child(const std::function<void()>& body) {
  // The child must end in _exit. Returning would send it back into the test, where it would go
  // through the remaining checks as a second process and remove the temporary folder its parent is
  // still using; _exit also skips destructors and exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

// One program a diskette, as quentaro-label labels them one by one: the WAL
// each leaves behind is read whole by the next opening, so it must stay
// short however many have written (and every diskette stays in).
TEST(Catalogue, TheWalLeftBehindStaysShortRunAfterRun) {
  test_support::TempDir dir;
  const std::string path = dir / "c.sqlite";
  constexpr int kRuns = 80;
  std::uintmax_t longest = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<FileRecord> files;
    for (int f = 0; f < 25; ++f) {
      char name[16];
      std::snprintf(name, sizeof name, "R%dF%d.DAT", run, f);
      // The seed wraps modulo 256, so digests repeat between runs. That does no harm, since this
      // test counts rows and measures the WAL but does not compare contents.
      files.push_back(File(name, static_cast<std::uint8_t>(run * 25 + f)));
    }
    {
      // Opened and closed once in each turn, as a program that labels one diskette would do.
      // Keeping one catalogue open for all the runs would not test what the next opening finds.
      const auto catalogue = Open(path);
      ASSERT_TRUE(catalogue);
      ASSERT_TRUE(catalogue
                      ->Record(Disk("run" + std::to_string(run), "RUN", std::move(files)),
                               Printing{.labelled_at = run, .label = "RUN", .target = "t"})
                      .error.empty());
    }
    std::error_code error;
    // On failure file_size returns the largest value of its type, so a WAL that is missing makes
    // the limit below fail instead of counting as length 0.
    longest = std::max(longest, std::filesystem::file_size(path + "-wal", error));
  }
  // 3 << 19 is 1572864 bytes, one and a half megabytes. The longest WAL of all 80 runs is held to
  // it, not just the last one.
  EXPECT_LE(longest, std::uintmax_t{3} << 19);  // a megabyte and one run's pages
  EXPECT_EQ(Number(path, "SELECT count(*) FROM diskette"), kRuns);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM file"), kRuns * 25);
}

TEST(Catalogue, WritersInParallelLoseNothing) {
  test_support::TempDir dir;
  // Nothing opens this path before the children start, so they also compete to create the file and
  // its schema, not just to write to it.
  const std::string path = dir / "c.sqlite";
  constexpr int kWriters = 4;
  constexpr int kDisks = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(Child([&, w] {
      // Each child opens its own connection after the fork. An SQLite connection must not be
      // carried across a fork, so the parent holds none open at that point.
      Opened opened = OpenCatalogue(path, OpenMode::kReadWrite);
      // Exit code 3 means that the opening failed, and 4 below that a recording did. The parent
      // prints the raw wait status, in which Linux keeps the exit code in the upper byte: 768 is
      // code 3 and 1024 is code 4.
      if (!opened.catalogue) ::_exit(3);
      for (int i = 0; i < kDisks; ++i) {
        // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
        // Each turn records a disk of the child's own and then one shared by all. The first tests
        // that no insert is lost, the second that parallel updates of one identity still leave one
        // disk.
        if (!opened.catalogue
                 ->Record(Disk(id, id, {File("A.TXT", 1), File("B.TXT", 2)}), std::nullopt)
                 .error.empty() ||
            !opened.catalogue
                 ->Record(Disk("shared", "SHARED", {File("S.TXT", 3)}),
                          Printing{.labelled_at = i, .label = "SHARED", .target = id})
                 .error.empty()) {
          ::_exit(4);
        }
      }
    }));
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // 4 writers with 25 disks each make 100 disks, and the shared one makes 101. Files come to 100 *
  // 2 + 1 = 201, as the shared disk's list is replaced each time, while its printings add up to
  // 100.
  EXPECT_EQ(Number(path, "SELECT count(*) FROM diskette"), kWriters * kDisks + 1);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM file"), kWriters * kDisks * 2 + 1);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM printing"), kWriters * kDisks);
}

// Kills a writer at three moments and checks each time that every disk present has all its files,
// and that the catalogue still opens and records. It rests on a disk and its files being written
// in one transaction.
TEST(Catalogue, AWriterKilledMidDisketteLeavesNoHalfOfIt) {
  test_support::TempDir dir;
  const std::string path = dir / "c.sqlite";
  { Open(path); }
  // Disks of many files, so that a kill is likely to fall inside one.
  constexpr int kFiles = 2000;
  for (const int delay_ms : {5, 20, 60}) {
    const pid_t pid = Child([&] {
      Opened opened = OpenCatalogue(path, OpenMode::kReadWrite);
      // The loop has no end of its own; the parent's SIGKILL stops it. The delay is part of each
      // identity, so later rounds add new disks to the same file and do not rewrite those of
      // earlier rounds.
      for (int i = 0;; ++i) {
        std::vector<FileRecord> files;
        // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        for (int f = 0; f < kFiles; ++f) files.push_back(File("F" + std::to_string(f) + ".DAT", 1));
        opened.catalogue->Record(
            Disk("k" + std::to_string(delay_ms) + "-" + std::to_string(i), "K", std::move(files)),
            std::nullopt);
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGKILL);
    // Waiting makes sure that the child is gone, and its file locks with it, before the file is
    // examined.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Counts the disks that do not have exactly 2000 files; the number in the SQL must be kept
    // equal to kFiles. A kill before the first disk is complete leaves no disk and passes as well.
    EXPECT_EQ(Number(path,
                     "SELECT count(*) FROM diskette d WHERE"
                     " (SELECT count(*) FROM file f WHERE f.diskette = d.id) != 2000"),
              0)
        << "killed after " << delay_ms << " ms";
    auto catalogue = Open(path);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->Record(Disk("after", "AFTER", {File("A.TXT", 1)}), std::nullopt).error,
              "");
    std::string error;
    // This disk has one file, so it would be counted as a half-written one in the next round if it
    // stayed. at(0) throws when AFTER cannot be resolved, which fails the test.
    catalogue->Forget(catalogue->Resolve("AFTER", error).at(0).id, error);
  }
}

// GCC 12 bug 80635: the table's disengaged optionals are taken for
// uninitialized where they are destroyed (-Wmaybe-uninitialized).
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Checks the order in which the places are tried. Being turned off wins even over a path given by
// flag, and with no flag and no variable there is no path at all, which is a valid answer.
TEST(CatalogueLocation, FlagThenEnvironmentThenXdgThenHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    CatalogueChoice choice;
    Env env;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"the flag first",
       {std::string("/x.sqlite"), false},
       {{"QUENTARO_CATALOGUE", "/e"}},
       "/x.sqlite"},
      {"turned off", {std::string("/x.sqlite"), true}, {}, std::nullopt},
      {"the environment", {{}, false}, {{"QUENTARO_CATALOGUE", "/e"}, {"HOME", "/h"}}, "/e"},
      {"XDG_DATA_HOME",
       {{}, false},
       {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}},
       "/d/quentaro/catalogue.sqlite"},
      {"a relative XDG_DATA_HOME is ignored",
       {{}, false},
       {{"XDG_DATA_HOME", "d"}, {"HOME", "/h"}},
       "/h/.local/share/quentaro/catalogue.sqlite"},
      {"HOME",
       {std::nullopt, false},
       {{"HOME", "/h"}},
       "/h/.local/share/quentaro/catalogue.sqlite"},
      {"nowhere", {std::nullopt, false}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Stands in for the process environment, so the result depends on the row alone and not on the
    // variables of whoever runs the test. A name not in the map is unset, which is different from
    // empty.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(CataloguePath(c.choice, lookup), c.path) << "case: " << c.name;
  }
}
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

// The member index stays unset, as for a file that holds one image; the archive test sets it where
// it needs a particular one.
DisketteSource Source(const std::string& path, const std::string& form) {
  DisketteSource source;
  source.path = path;
  source.form = form;
  source.label = "L";
  return source;
}

// The expected digests come from the sha256sum program and not from the code under test. It prints
// 64 hex digits followed by the file name, and the first 64 characters are kept. Quoting matters,
// as one of the names has a space.
std::string Sha256Sum(const std::string& path) {
  return test_support::Capture("sha256sum " + test_support::Quote(path)).substr(0, 64);
}

// Reads the same two files from an image and from a folder. An image is identified by the digest
// of all its bytes, a folder by an identity that must hold while its contents do and change when
// they change.
TEST(DisketteReading, ImageAndFolderFilesAreDigestedFromTheirContents) {
  test_support::TempDir dir;
  const std::string image = dir / "disk.img";
  test_support::MakeImage(image, "-F 12 -i 1234ABCD -n TESTVOL", 1440);
  test_support::WriteText(dir / "HELLO.TXT", "hello, world\n");
  // At 5000 bytes this file takes ten sectors of 512, so its digest is right only if the contents
  // are gathered from the whole run of sectors and cut at the true size.
  test_support::WriteText(dir / "Long Name.doc", std::string(5000, 'L'));
  test_support::Mcopy(image, dir / "HELLO.TXT", "HELLO.TXT");
  test_support::Mcopy(image, dir / "Long Name.doc", "LONG.DOC");

  std::string error;
  const auto raw = ReadDiskette(Source(image, "raw image"), error);
  ASSERT_TRUE(raw) << error;
  EXPECT_EQ(raw->identity, "image:" + Sha256Sum(image));
  ASSERT_TRUE(raw->image_sha256);
  EXPECT_EQ(ToHex(*raw->image_sha256), Sha256Sum(image));
  // 1440 kilobytes are 1440 * 1024 = 1474560 bytes.
  EXPECT_EQ(raw->image_bytes, 1474560u);
  EXPECT_EQ(raw->serial, 0x1234ABCDu);
  ASSERT_EQ(raw->files.size(), 2u);
  EXPECT_EQ(raw->files[0].name, "HELLO.TXT");
  ASSERT_TRUE(raw->files[0].sha256);
  EXPECT_EQ(ToHex(*raw->files[0].sha256), Sha256Sum(dir / "HELLO.TXT"));
  ASSERT_TRUE(raw->files[1].sha256);
  EXPECT_EQ(ToHex(*raw->files[1].sha256), Sha256Sum(dir / "Long Name.doc"));

  const std::string folder = dir / "folder";
  std::filesystem::create_directory(folder);
  test_support::WriteText(folder + "/HELLO.TXT", "hello, world\n");
  test_support::WriteText(folder + "/Long Name.doc", std::string(5000, 'L'));
  const auto first = ReadDiskette(Source(folder, "folder"), error);
  ASSERT_TRUE(first) << error;
  // A folder has no image bytes, so there is no image digest to give, while its files still have
  // theirs.
  EXPECT_FALSE(first->image_sha256);
  ASSERT_EQ(first->files.size(), 2u);
  // The files are told apart by name, since the order in which a folder is listed is not assumed
  // here.
  for (const FileRecord& f : first->files) {
    ASSERT_TRUE(f.sha256) << f.name;
    EXPECT_EQ(ToHex(*f.sha256), f.name == "HELLO.TXT" ? Sha256Sum(folder + "/HELLO.TXT")
                                                      : Sha256Sum(folder + "/Long Name.doc"))
        << f.name;
  }
  EXPECT_TRUE(first->identity.starts_with("folder:"));
  EXPECT_EQ(ReadDiskette(Source(folder, "folder"), error)->identity, first->identity)
      << "an unchanged folder is the same disk";
  // Only the case of the letters changes and the length stays at 13 bytes, so an identity built
  // from names and sizes alone would miss it.
  test_support::WriteText(folder + "/HELLO.TXT", "HELLO, WORLD\n");
  EXPECT_NE(ReadDiskette(Source(folder, "folder"), error)->identity, first->identity)
      << "a folder whose contents changed is another disk";

  EXPECT_FALSE(ReadDiskette(Source(dir / "missing", ""), error));
  EXPECT_FALSE(error.empty());
}

// An image kept in a compressed file or an archive is the same disk as the
// image itself: its digest is of the image's own bytes, made as the reader
// unpacks it, whichever image of an archive of several it is. Its form and
// geometry are found as it is read.
TEST(DisketteReading, AnImageInAnArchiveIsDigestedAsTheImageItself) {
  test_support::TempDir dir;
  const std::string first = dir / "FIRST.IMG";
  const std::string second = dir / "SECOND.IMG";
  // The two images differ in size and label, and the second also gets a file. Their digests
  // therefore differ, and reading the wrong member of the tar would show.
  test_support::MakeImage(first, "-F 12 -n FIRST", 1440);
  test_support::MakeImage(second, "-F 12 -n SECOND", 720);
  test_support::WriteText(dir / "HELLO.TXT", "hello, world\n");
  test_support::Mcopy(second, dir / "HELLO.TXT", "HELLO.TXT");
  // gzip needs -k to keep FIRST.IMG, which zip, tar and the digests below still use. Changing into
  // the folder first stores the members under their bare names, and && stops at the first command
  // that fails.
  ASSERT_TRUE(test_support::Run("cd " + test_support::Quote(dir.path()) +
                                " && gzip -k FIRST.IMG && zip -q one.zip FIRST.IMG &&"
                                " tar cf two.tar FIRST.IMG SECOND.IMG"));
  struct Case {
    const char* name;
    std::string path;
    // Counts from 0, so 1 is the second image of the tar. Unset is for files that hold a single
    // image.
    std::optional<std::size_t> member;
    std::string image;  // the raw image it holds
    const char* form;
    std::uint32_t cylinders;
  };
  const Case cases[] = {
      {"the raw image", first, std::nullopt, first, "raw image", 80},
      {"gzip", dir / "FIRST.IMG.gz", std::nullopt, first, "raw image in a gzip file", 80},
      {"zip", dir / "one.zip", std::nullopt, first, "raw image in a zip archive", 80},
      {"the second of a tar", dir / "two.tar", 1, second, "raw image in a tar archive", 80},
  };
  for (const Case& c : cases) {
    // The form is left empty, so the one expected below has to come from the reading itself and
    // cannot be an echo of what was passed in.
    DisketteSource source = Source(c.path, "");
    source.member_index = c.member;
    std::string error;
    const auto record = ReadDiskette(source, error);
    ASSERT_TRUE(record) << error << " case: " << c.name;
    // The sum is taken of the raw image and not of the file that was read: the gzip, the zip and
    // the raw image of FIRST must all give one identity, so the catalogue sees one disk.
    EXPECT_EQ(record->identity, "image:" + Sha256Sum(c.image)) << "case: " << c.name;
    ASSERT_TRUE(record->image_sha256) << "case: " << c.name;
    EXPECT_EQ(ToHex(*record->image_sha256), Sha256Sum(c.image)) << "case: " << c.name;
    EXPECT_EQ(record->form, c.form) << "case: " << c.name;
    ASSERT_TRUE(record->geometry) << "case: " << c.name;
    // Both images have 80 cylinders: 80 * 2 * 18 sectors make 1440 kilobytes and 80 * 2 * 9 make
    // 720. This checks that a geometry was found; the digest tells which image was read.
    EXPECT_EQ(record->geometry->cylinders, c.cylinders) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::catalogue
