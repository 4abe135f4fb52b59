// The index of the template database kept in the cache: it answers what a
// read of the whole database answers, and it is made again, never trusted,
// once any file it was made from changed, when it is damaged or foreign;
// a cache that cannot be written leaves the answers right.
#include "render/template_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "support/drive_test_support.h"
#include "support/temp_dir.h"

namespace quentaro::render {
namespace {

using test_support::TempDir;
using test_support::WriteText;

// Every field a lookup gives, so that two answers compare whole.
std::string Described(const std::optional<LabelTemplate>& t, const std::string& why_not) {
  // A miss carries its reason into the text, so two misses compare equal only when they also
  // failed for the same reason.
  if (!t) return "none: " + why_not;
  // Seventeen significant digits are enough to tell any two doubles apart, so a size that lost its
  // last bit on the way through the index shows up here. One such number takes at most 24
  // characters; eight of them, the kind and the separators come to about 216, which fits.
  char shape[256];
  std::snprintf(shape, sizeof shape, "%d %.17g %.17g %.17g %.17g %.17g %.17g page %.17g %.17g",
                static_cast<int>(t->shape.kind), t->shape.width_in, t->shape.height_in,
                t->shape.corner_in, t->shape.radius_in, t->shape.hole_in, t->shape.margin_in,
                t->page_width_in, t->page_height_in);
  std::string text =
      t->Name() + "|" + t->description + "|" + t->paper + "|" + t->file + "|" + shape;
  for (const LabelOrigin& o : t->origins) {
    // Two numbers of at most 24 characters, a space, a comma and the closing zero need 51 bytes.
    char origin[64];
    std::snprintf(origin, sizeof origin, " %.17g,%.17g", o.x_in, o.y_in);
    text += origin;
  }
  return text;
}

// The answer to measure against: it reads the folders afresh on each call and knows nothing of the
// cache. The template is copied into the optional while the catalogue, a local, is still alive.
std::string Whole(const std::vector<std::string>& folders, const std::string& name) {
  std::string why_not;
  const TemplateCatalogue catalogue = LoadTemplates(folders);
  const LabelTemplate* found = FindTemplate(catalogue, name, why_not);
  return Described(found ? std::optional<LabelTemplate>(*found) : std::nullopt, why_not);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no fixed order, so they are sorted before being compared
  // with an expected list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Indexed(const IndexedLookup& lookup) { return Described(lookup.found, lookup.why_not); }

// Tests compare these words instead of the enum values, so that a failure prints "written" or
// "read" and not a bare number.
const char* UseName(TemplateIndexUse use) {
  switch (use) {
    case TemplateIndexUse::kRead:
      return "read";
    case TemplateIndexUse::kWritten:
      return "written";
    case TemplateIndexUse::kNotKept:
      return "not kept";
  }
  return "?";
}

// Waits until the clock files are stamped with has passed every time in
// the folders, as a database installed a while ago has: until then no index
// is made of them.
void Settle(const std::vector<std::string>& folders) {
  timespec latest{};
  // Seconds decide first and nanoseconds only break a tie: 5 s 0 ns is later than 4 s 999 ns.
  // Equal times are not later, so the wait below ends only when the clock is strictly past the
  // newest stamp.
  auto later = [](const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  for (const std::string& folder : folders) {
    // With an error code the iterator does not throw for a folder that is missing; it is simply
    // empty, and the stat of the folder's own path then fails and is skipped.
    std::error_code error;
    // The folder counts as well as its files, because adding, renaming or removing an entry stamps
    // the folder. Subfolders are listed but not entered.
    std::vector<std::string> paths = {folder};
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      paths.push_back(entry.path().string());
    }
    for (const std::string& path : paths) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      if (later(st.st_mtim, latest)) latest = st.st_mtim;
      // The change time matters too: a file whose modification time was put back still has a fresh
      // change time, and looking at the modification time alone would end the wait too early.
      if (later(st.st_ctim, latest)) latest = st.st_ctim;
    }
  }
  // Linux stamps files from the coarse clock, which moves in ticks of some milliseconds; the fine
  // clock may already be ahead of a stamp that a file written now would still get. Each turn
  // sleeps at least 1 ms, so the wait gives up after two seconds or a little more.
  for (int i = 0; i < 2000; ++i) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (later(now, latest)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // This marks the test as failed but does not stop it.
  ADD_FAILURE() << "the clock did not pass the files' times";
}

// A database of two folders: equivs across files and folders, a user's
// replacement, a part two brands have, a paper of the database's own.
struct Database {
  // The members below are ready before this body runs, so the folders exist when the files are
  // written. Settling comes last, since a file written after it would be too new for the first
  // lookup to keep an index.
  Database() {
    WriteText(data_ / "paper-sizes.xml", R"(<Glabels-paper-sizes>
  <Paper-size id="Card" _name="Card" width="5in" height="3in"/>
</Glabels-paper-sizes>)");
    WriteText(data_ / "a-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="Base">
    <Label-rectangle id="0" width="2in" height="1in" round="0.1in"><Markup-margin size="0.05in"/><Layout nx="2" ny="3" x0="0.5in" y0="1in" dx="3in" dy="2in"/></Label-rectangle>
  </Template>
  <Template brand="Acme" part="200" size="Card" _description="On a card">
    <Label-cd id="0" radius="1.2in" hole="0.3in" width="2.3in"><Layout nx="1" ny="1"/></Label-cd>
  </Template>
  <Template brand="Zeta" part="300" size="A4" _description="Zeta's 300">
    <Label-round id="0" radius="0.5in"><Layout nx="4" ny="1" dx="1.5in"/></Label-round>
  </Template>
</Glabels-templates>)");
    // Part 101 takes its layout from 100 in the other file, and Other 300 shares its number with
    // Zeta 300, so a query for "300" alone has two brands to choose from.
    WriteText(data_ / "b-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="101" equiv="100" _description="Same as 100"/>
  <Template brand="Other" part="300" size="US-Letter" _description="Other's 300">
    <Label-ellipse id="0" width="2in" height="1in"><Layout nx="1" ny="2" dy="2in"/></Label-ellipse>
  </Template>
</Glabels-templates>)");
    // Part 102 points to 101, which points to 100, so resolving it crosses two folders and three
    // files.
    WriteText(user_ / "mine.template", R"(<Glabels-templates>
  <Template brand="Acme" part="102" equiv="101" _description="Mine"/>
  <Template brand="Zeta" part="300" size="A4" _description="My own 300">
    <Label-rectangle id="0" width="3in" height="3in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
    Settle(folders_);
  }

  // The folder "quentaro" does not exist at first; the lookup has to make it, which lets a test
  // check the permissions it was given.
  IndexedLookup Lookup(const std::string& name) {
    return FindTemplateIndexed(folders_, name, cache_.path() + "/quentaro");
  }
  std::string IndexFile() const { return TemplateIndexPath(folders_, cache_.path() + "/quentaro"); }

  // Order matters here: folders_ is built from the paths of user_ and data_, so it must be
  // declared after them. The user's folder comes first in the list.
  TempDir user_{"user"};
  TempDir data_{"data"};
  TempDir cache_{"cache"};
  const std::vector<std::string> folders_ = {user_.path(), data_.path()};
};

// Gives each test its own database and cache. The test of changes builds further Databases itself,
// because every change spoils the one it is made to.
class TemplateIndexTest : public ::testing::Test, public Database {};

// Reads bytes unchanged. A file that cannot be opened gives an empty string, which is why the
// caller checks the size of what it got.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The spellings differ on purpose: lower case, blanks round the name, a part without its brand, a
// number two brands share, a part that does not exist, and the name of a paper that is no
// template.
const char* const kQueries[] = {"Acme 100", "acme 101",  " Acme 102 ", "102",      "Acme 200",
                                "Zeta 300", "Other 300", "300",        "Acme 999", "Card"};

TEST_F(TemplateIndexTest, AnswersWhatTheWholeDatabaseAnswersOnceMade) {
  for (const char* query : kQueries) {
    const IndexedLookup first = Lookup(query);
    EXPECT_EQ(Indexed(first), Whole(folders_, query)) << "case: " << query;
    const IndexedLookup again = Lookup(query);
    EXPECT_EQ(Indexed(again), Whole(folders_, query)) << "case: " << query;
    // Only the second lookup must come from the index. The first may have written it or, from the
    // second query on, found it already there.
    EXPECT_EQ(UseName(again.use), std::string("read")) << "case: " << query;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(IndexFile()));
  // The mask drops the set-id and sticky bits; what is left must be 0700, open to the owner alone.
  EXPECT_EQ(std::filesystem::status(cache_.path() + "/quentaro").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Nothing of the writing is left beside it.
  EXPECT_EQ(Names(cache_.path() + "/quentaro"),
            std::vector<std::string>{std::filesystem::path(IndexFile()).filename().string()});
}

// Each change of the database, made after its index: right after it (while
// the changed files are too new to be indexed) and once they have settled,
// the answer is the whole database's, and the index is made again.
TEST_F(TemplateIndexTest, AnyChangeOfTheDatabaseIsSeen) {
  // A change gets the whole Database, so it can touch either folder or make lookups of its own.
  struct Case {
    const char* name;
    std::function<void(Database&)> change;
  };
  // The first file again with only one digit changed, the width of part 100 from 2in to 7in, so
  // its length stays the same.
  const std::string replaced_100 = R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="Base">
    <Label-rectangle id="0" width="7in" height="1in" round="0.1in"><Markup-margin size="0.05in"/><Layout nx="2" ny="3" x0="0.5in" y0="1in" dx="3in" dy="2in"/></Label-rectangle>
  </Template>
  <Template brand="Acme" part="200" size="Card" _description="On a card">
    <Label-cd id="0" radius="1.2in" hole="0.3in" width="2.3in"><Layout nx="1" ny="1"/></Label-cd>
  </Template>
  <Template brand="Zeta" part="300" size="A4" _description="Zeta's 300">
    <Label-round id="0" radius="0.5in"><Layout nx="4" ny="1" dx="1.5in"/></Label-round>
  </Template>
</Glabels-templates>)";
  const Case cases[] = {
      {"a file rewritten in place, same size, its time put back",
       [&](Database& t) {
         const std::string path = t.data_ / "a-templates.xml";
         struct stat before {};
         // An ASSERT inside a lambda leaves only the lambda; the test itself runs on with the
         // failure recorded.
         ASSERT_EQ(::stat(path.c_str(), &before), 0);
         WriteText(path, replaced_100);
         // Size and modification time end up as they were. The change time cannot be set by a
         // program, so it still moves and gives the rewrite away.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         struct stat after {};
         ASSERT_EQ(::stat(path.c_str(), &after), 0);
         ASSERT_EQ(after.st_size, before.st_size);
       }},
      {"a file put in the place of another",
       [&](Database& t) {
         WriteText(t.data_ / "new.tmp", replaced_100);
         // The rename puts a different file under the old name, and stamps the folder as well.
         std::filesystem::rename(t.data_ / "new.tmp", t.data_ / "a-templates.xml");
       }},
      {"a new file that replaces a template",
       [](Database& t) {
         WriteText(t.user_ / "z-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="Card" _description="Replaced">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
       }},
      {"a file taken away",
       [](Database& t) { std::filesystem::remove(t.user_ / "mine.template"); }},
      {"the papers changed",
       [](Database& t) {
         // No template file is touched here; only the page sizes of templates on these papers can
         // differ.
         WriteText(t.data_ / "paper-sizes.xml", R"(<Glabels-paper-sizes>
  <Paper-size id="Card" _name="Card" width="6in" height="4in"/>
  <Paper-size id="A4" _name="A4" width="8in" height="11in"/>
</Glabels-paper-sizes>)");
       }},
      {"the user's folder made",
       [](Database& t) {
         std::filesystem::remove_all(t.user_.path());
         Settle({t.data_.path()});
         t.Lookup("Acme 100");
         // An index of the data folder alone, made while the user's is missing.
         ASSERT_EQ(UseName(t.Lookup("Acme 100").use), std::string("read"));
         // Until now the folder was missing when the index was made, so its mere appearance has to
         // count as a change.
         std::filesystem::create_directory(t.user_.path());
         WriteText(t.user_ / "mine.template", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="The user's own">
    <Label-round id="0" radius="1in"><Layout nx="1" ny="1"/></Label-round>
  </Template>
</Glabels-templates>)");
       }},
  };
  for (const Case& c : cases) {
    // A new database for each case, hiding nothing of the fixture's but leaving it unused.
    Database t;
    // Fills the cache before the change; without a kept index there would be nothing to go stale.
    for (const char* query : kQueries)
      ASSERT_TRUE(t.Lookup(query).use != TemplateIndexUse::kNotKept);
    std::vector<std::string> before;
    for (const char* query : kQueries) before.push_back(Indexed(t.Lookup(query)));
    c.change(t);
    // Guards the case itself: if no answer differed from before, a stale index would pass every
    // comparison below.
    bool changed = false;
    // Collected over both phases, because the clock decides when the new index is written: at once
    // if a tick has already passed, otherwise only after settling.
    bool made_again = false;
    for (std::size_t i = 0; i < std::size(kQueries); ++i) {
      const IndexedLookup lookup = t.Lookup(kQueries[i]);
      EXPECT_EQ(Indexed(lookup), Whole(t.folders_, kQueries[i]))
          << "just after, case: " << c.name << ", " << kQueries[i];
      changed = changed || Indexed(lookup) != before[i];
      made_again = made_again || lookup.use == TemplateIndexUse::kWritten;
    }
    EXPECT_TRUE(changed) << "the change changes no answer, case: " << c.name;
    Settle(t.folders_);
    made_again = made_again || t.Lookup("Acme 100").use == TemplateIndexUse::kWritten;
    EXPECT_TRUE(made_again) << "case: " << c.name;
    for (const char* query : kQueries) {
      const IndexedLookup lookup = t.Lookup(query);
      EXPECT_EQ(Indexed(lookup), Whole(t.folders_, query)) << "case: " << c.name << ", " << query;
      EXPECT_EQ(UseName(lookup.use), std::string("read")) << "case: " << c.name << ", " << query;
    }
  }
}

// An index changed in any byte, cut short, replaced by another database's
// or by something else is never believed: the answer stays the whole
// database's, and a good index takes its place.
TEST_F(TemplateIndexTest, ADamagedOrForeignIndexIsMadeAgain) {
  ASSERT_EQ(UseName(Lookup("Acme 100").use), std::string("written"));
  const std::string good = ReadText(IndexFile());
  // Makes sure there is a real index to damage, and that cutting nine bytes off its end below
  // leaves most of it.
  ASSERT_GT(good.size(), 100u);
  // Another database's index, under this one's name.
  TempDir other{"other"};
  WriteText(other / "a-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="Elsewhere">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
  Settle({other.path()});
  const std::string other_cache = cache_.path() + "/other";
  // It has its own cache folder, so this does not disturb the index under test.
  ASSERT_EQ(UseName(FindTemplateIndexed({other.path()}, "Acme 100", other_cache).use),
            std::string("written"));
  const std::string foreign = ReadText(TemplateIndexPath({other.path()}, other_cache));

  struct Case {
    std::string name;
    std::function<void(const std::string& path)> damage;
  };
  std::vector<Case> cases = {
      {"empty", [](const std::string& path) { WriteText(path, ""); }},
      {"cut short",
       [&](const std::string& path) { WriteText(path, good.substr(0, good.size() - 9)); }},
      {"one byte more", [&](const std::string& path) { WriteText(path, good + "x"); }},
      {"another database's", [&](const std::string& path) { WriteText(path, foreign); }},
      {"a link to a good index",
       [&](const std::string& path) {
         // The content behind the link is a perfectly good index, so only its being a link can
         // make the lookup refuse it.
         WriteText(path + ".copy", good);
         std::filesystem::remove(path);
         std::filesystem::create_symlink(path + ".copy", path);
       }},
  };
  // A byte changed anywhere, header, stamps, names and records alike.
  for (std::size_t at = 0; at < good.size(); at += 1 + at / 16) {
    cases.push_back(
        {"byte " + std::to_string(at) + " changed", [&good, at](const std::string& path) {
           std::string bad = good;
           // Flipping bits with a mask that is not zero changes whatever byte is there: 0x41
           // becomes 0x60.
           bad[at] = static_cast<char>(bad[at] ^ 0x21);
           WriteText(path, bad);
         }});
  }
  for (const Case& c : cases) {
    // Each case starts from the good index the one before it left behind; after the link case the
    // checks below make sure that writing here does not go through a link.
    c.damage(IndexFile());
    for (const char* query : {"Acme 100", "Zeta 300", "300", "Acme 102"}) {
      EXPECT_EQ(Indexed(Lookup(query)), Whole(folders_, query))
          << "case: " << c.name << ", " << query;
    }
    // A read at this point proves that one of the lookups above put a good index back.
    EXPECT_EQ(UseName(Lookup("Acme 100").use), std::string("read")) << "case: " << c.name;
    EXPECT_FALSE(std::filesystem::is_symlink(IndexFile())) << "case: " << c.name;
  }
}

TEST_F(TemplateIndexTest, ACacheThatCannotBeWrittenOnlyCostsTheIndex) {
  WriteText(cache_ / "a-file", "not a folder");
  struct Case {
    const char* name;
    std::string folder;
  };
  // The three ways a cache can be missing: no folder named at all, a file sitting in its place,
  // and a path that would have to pass through a file.
  const Case cases[] = {
      {"no cache", ""},
      {"a file where the folder would be", cache_ / "a-file"},
      {"a file on the way to it", cache_ / "a-file/quentaro"},
  };
  for (const Case& c : cases) {
    for (const char* query : kQueries) {
      const IndexedLookup lookup = FindTemplateIndexed(folders_, query, c.folder);
      EXPECT_EQ(Indexed(lookup), Whole(folders_, query)) << "case: " << c.name << ", " << query;
      EXPECT_EQ(UseName(lookup.use), std::string("not kept")) << "case: " << c.name;
    }
  }
  // The failed attempts must leave nothing behind, neither a folder nor a half-written file.
  EXPECT_EQ(Names(cache_.path()), std::vector<std::string>{"a-file"});
}

TEST(TemplateIndexFolder, TheCacheOfTheEnvironment) {
  // The cache and home values go into the environment as they are; a null one is removed, which
  // differs from setting it to an empty string.
  struct Case {
    const char* name;
    const char* cache;  // nullptr: unset
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"XDG_CACHE_HOME", "/x/cache", "/home/u", "/x/cache/quentaro"},
      {"a relative XDG_CACHE_HOME is passed over", "rel/cache", "/home/u",
       "/home/u/.cache/quentaro"},
      {"an empty one too", "", "/home/u", "/home/u/.cache/quentaro"},
      {"unset", nullptr, "/home/u", "/home/u/.cache/quentaro"},
      {"nothing to go by", nullptr, nullptr, ""},
  };
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied at once, since the pointers getenv returned may no longer hold after setenv changes the
  // environment.
  const std::optional<std::string> cache_was =
      saved_cache ? std::optional<std::string>(saved_cache) : std::nullopt;
  const std::optional<std::string> home_was =
      saved_home ? std::optional<std::string>(saved_home) : std::nullopt;
  auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    set("XDG_CACHE_HOME", c.cache);
    set("HOME", c.home);
    // An EXPECT, not an ASSERT, so that a failing case still reaches the lines that put the
    // environment back for later tests.
    EXPECT_EQ(TemplateIndexFolder(), c.folder) << "case: " << c.name;
  }
  set("XDG_CACHE_HOME", cache_was ? cache_was->c_str() : nullptr);
  set("HOME", home_was ? home_was->c_str() : nullptr);
}

}  // namespace
}  // namespace quentaro::render
