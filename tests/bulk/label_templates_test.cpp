// gLabels templates: the database Debian installs, read whole, and a small
// hand-written template file with good and malformed entries; lengths in
// every unit; the folders searched and which one wins.
#include "render/label_templates.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "bulk/bulk_test_support.h"
#include "support/run_with_deadline.h"

namespace quentaro::render {
namespace {

using bulk::TempDir;

// The fixture below and two of the other tests skip when this folder or a file in it is missing,
// so the hand-written template tests still run on a machine without the data package.
const std::string kInstalled = "/usr/share/libglabels-3.0/templates";

// A function that returns a reference cannot use ASSERT_NE, which returns void, so a failed lookup
// throws instead and gtest reports the exception, with FindTemplate's reason, as the test's
// failure. The reference is FindTemplate's own pointer dereferenced: keep the catalogue in a
// variable that lives as long as the result is used.
const LabelTemplate& Find(const TemplateCatalogue& catalogue, const std::string& name) {
  std::string why_not;
  const LabelTemplate* found = FindTemplate(catalogue, name, why_not);
  if (found == nullptr) throw std::runtime_error(name + ": " + why_not);
  return *found;
}

// Each line gets its own newline and an empty list gives "". Comparing the result with ""
// therefore prints every problem when it fails, where comparing sizes would give only a number.
std::string Joined(const std::vector<std::string>& lines) {
  return std::accumulate(
      lines.begin(), lines.end(), std::string(),
      [](std::string all, const std::string& line) { return all + line + "\n"; });
}

// Tests against the installed database share one parse of it. A skip raised in SetUp also keeps
// the test body from running, so no body has to check for the data itself.
class InstalledTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kInstalled + "/avery-us-templates.xml")) {
      GTEST_SKIP() << "glabels-data is not installed";
    }
  }
  // The database is loaded on the first call and kept for the rest of the program. The call has to
  // come from a test body: by then SetUp has made sure that the files are there. Nothing may
  // change the shared catalogue, hence the const.
  const TemplateCatalogue& catalogue() {
    static const TemplateCatalogue installed = LoadTemplates({kInstalled});
    return installed;
  }
};

TEST_F(InstalledTemplatesTest, EveryTemplateOfTheDatabaseIsRead) {
  EXPECT_EQ(Joined(catalogue().problems), "");
  // A lower bound and not an exact count, so a database that gains templates still passes.
  EXPECT_GT(catalogue().templates.size(), 1500u);
}

TEST_F(InstalledTemplatesTest, Avery5159IsTwoBySevenOnLetterFilledRowByRow) {
  const LabelTemplate& sheet = Find(catalogue(), "Avery 5159");
  EXPECT_EQ(sheet.description, "Address Labels");
  EXPECT_EQ(sheet.paper, "US-Letter");
  EXPECT_DOUBLE_EQ(sheet.page_width_in, 8.5);
  EXPECT_DOUBLE_EQ(sheet.page_height_in, 11);
  EXPECT_EQ(sheet.shape.kind, LabelShapeKind::kRectangle);
  EXPECT_DOUBLE_EQ(sheet.shape.width_in, 4);
  EXPECT_DOUBLE_EQ(sheet.shape.height_in, 1.5);
  EXPECT_DOUBLE_EQ(sheet.shape.corner_in, 0.0625);
  // <Layout nx="2" ny="7" x0="0.15625in" y0="0.25in" dx="4.1875in" dy="1.5in"/>
  ASSERT_EQ(sheet.origins.size(), 14u);
  // Across first, then down: i % 2 is the column and i / 2 the row. Label 5 is column 1 of row 2,
  // so x is 0.15625 + 4.1875 = 4.34375 and y is 0.25 + 2 * 1.5 = 3.25.
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_DOUBLE_EQ(sheet.origins[i].x_in, 0.15625 + static_cast<double>(i % 2) * 4.1875) << i;
    // The division must stay in integers and be cast afterwards; 5 / 2.0 would put label 5 half a
    // row too low.
    EXPECT_DOUBLE_EQ(sheet.origins[i].y_in, 0.25 + static_cast<double>(i / 2) * 1.5) << i;
  }
}

TEST_F(InstalledTemplatesTest, NamesAsGlabelsGivesThemOrThePartAlone) {
  // A case expects either a template or a refusal, and found decides which; why_not is compared
  // only when found is empty.
  struct Case {
    const char* name;
    const char* query;
    const char* found;  // "" when none
    const char* why_not;
  };
  const Case cases[] = {
      {"brand and part", "Avery 5159", "Avery 5159", ""},
      {"any case", "avery 5159", "Avery 5159", ""},
      {"the part alone", "OL725", "Online Labels OL725", ""},
      {"a part of two brands", "3614", "", "several brands (Avery 3614, Rayfilm 3614)"},
      {"unknown", "Avery 99999", "", "no label sheet template named 'Avery 99999'"},
  };
  for (const Case& c : cases) {
    std::string why_not;
    const LabelTemplate* found = FindTemplate(catalogue(), c.query, why_not);
    // A part that two brands share is refused like an unknown name, with a null pointer. Only the
    // message tells the two apart, so it is checked as well, as a substring that leaves its
    // wording free around the part that matters.
    if (*c.found != '\0') {
      ASSERT_NE(found, nullptr) << why_not << " case: " << c.name;
      EXPECT_EQ(found->Name(), c.found) << "case: " << c.name;
    } else {
      EXPECT_EQ(found, nullptr) << "case: " << c.name;
      EXPECT_NE(why_not.find(c.why_not), std::string::npos) << why_not << " case: " << c.name;
    }
  }
}

TEST_F(InstalledTemplatesTest, ShapesUnitsAndEquivalents) {
  const LabelTemplate& ol725 = Find(catalogue(), "Online Labels OL725");
  EXPECT_DOUBLE_EQ(ol725.shape.height_in, 1.4375);
  // Origin 1 is the second label of the top row: the left margin plus one step across, 4.3125 in.
  EXPECT_DOUBLE_EQ(ol725.origins[1].x_in, 0.1875 + 4.125);

  // width="45.7mm" height="25.4mm" on A4, and J8654 is the same sheet.
  const LabelTemplate& l4770 = Find(catalogue(), "Avery L4770");
  // Millimetres are divided by 25.4 and may differ in the last bits from the figure worked out
  // here, so these lengths get a tolerance; the inch values above are compared as doubles.
  EXPECT_NEAR(l4770.page_width_in, 210 / 25.4, 1e-9);
  EXPECT_NEAR(l4770.shape.width_in, 45.7 / 25.4, 1e-9);
  EXPECT_NEAR(l4770.shape.height_in, 1.0, 1e-9);
  const LabelTemplate& j8654 = Find(catalogue(), "Avery J8654");
  // J8654 is compared with L4770 and not with numbers, since an equivalent has to take over the
  // labels, the size and the description of the template it names.
  EXPECT_EQ(j8654.origins.size(), l4770.origins.size());
  EXPECT_DOUBLE_EQ(j8654.shape.width_in, l4770.shape.width_in);
  EXPECT_EQ(j8654.description, l4770.description);

  // radius="165.827pt" hole="58.1102pt"
  const LabelTemplate& cd = Find(catalogue(), "Avery L6015");
  EXPECT_EQ(cd.shape.kind, LabelShapeKind::kCd);
  EXPECT_NEAR(cd.shape.radius_in, 165.827 / 72, 1e-9);
  EXPECT_NEAR(cd.shape.hole_in, 58.1102 / 72, 1e-9);
  // A disc has no width in the file; its shape is given the diameter, here 2 * 165.827 / 72, about
  // 4.606 in.
  EXPECT_NEAR(cd.shape.width_in, 2 * 165.827 / 72, 1e-9);
}

// A template file of the user's, one entry a line, so that every problem
// names the line of its entry.
TEST(HandWrittenTemplates, GoodEntriesAreKeptAndEachMalformedOneIsNamed) {
  // Each xml must stay on a single line: the loop further down works out the line number of an
  // entry from its place in the table.
  struct Case {
    const char* name;
    const char* xml;
    const char* problem;  // "" for an entry that is read
  };
  // The three good entries come first and cover a size given in the template itself, two layouts
  // on one sheet, a count written in hexadecimal (0x2), a length without a unit and an equivalent.
  // The ten after them each break one rule, so each expects a message of its own.
  const Case cases[] = {
      {"good, two layouts",
       R"(<Template brand="Test" part="Good" size="Other" width="100mm" height="50mm" _description="Mine"><Label-rectangle id="0" width="40mm" height="10mm" round="2mm"><Layout nx="2" ny="1" x0="0mm" y0="20mm" dx="50mm" dy="0"/><Layout nx="1" ny="1" x0="10mm" y0="5mm"/></Label-rectangle></Template>)",
       ""},
      {"good, round, on Letter",
       R"(<Template brand="Test" part="Round" size="US-Letter"><Meta category="label"/><Label-round id="0" radius="1in"><Layout nx="0x2" ny="1" dx="144"/></Label-round></Template>)",
       ""},
      {"good, an equivalent",
       R"(<Template brand="Test" part="Copy" equiv="Good" description="Copied"/>)", ""},
      {"no part", R"(<Template brand="Test" size="A4"/>)", "a Template needs a brand and a part"},
      {"a width that is no length",
       R"(<Template brand="Test" part="Bad1" size="A4"><Label-rectangle id="0" width="abc" height="1in"><Layout nx="1" ny="1"/></Label-rectangle></Template>)",
       "Test Bad1: width 'abc' is not a length"},
      {"a unit nobody knows",
       R"(<Template brand="Test" part="Bad2" size="A4"><Label-ellipse id="0" width="4ft" height="1in"><Layout nx="1" ny="1"/></Label-ellipse></Template>)",
       "Test Bad2: width '4ft' is not a length"},
      {"unknown paper",
       R"(<Template brand="Test" part="Bad3" size="B52"><Label-round id="0" radius="1in"><Layout nx="1" ny="1"/></Label-round></Template>)",
       "Test Bad3: unknown paper size 'B52'"},
      {"no labels across",
       R"(<Template brand="Test" part="Bad4" size="A4"><Label-round id="0" radius="1in"><Layout nx="0" ny="3"/></Label-round></Template>)",
       "Test Bad4: Layout needs nx and ny"},
      {"no layout",
       R"(<Template brand="Test" part="Bad5" size="A4"><Label-round id="0" radius="1in"></Label-round></Template>)",
       "Test Bad5: no Layout"},
      {"no label",
       R"(<Template brand="Test" part="Bad6" size="A4"><Meta category="label"/></Template>)",
       "Test Bad6: no Label-rectangle"},
      {"a size of zero",
       R"(<Template brand="Test" part="Bad7" size="A4"><Label-rectangle id="0" width="0in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle></Template>)",
       "Test Bad7: width must be above 0"},
      {"an equivalent of nothing", R"(<Template brand="Test" part="Bad8" equiv="Gone"/>)",
       "Test Bad8: equiv names Test Gone"},
      {"millions of labels",
       R"(<Template brand="Test" part="Bad9" size="A4"><Label-round id="0" radius="1in"><Layout nx="5000" ny="5000"/></Label-round></Template>)",
       "Test Bad9: more than 10000 labels a sheet"},
  };
  TempDir dir;
  std::string file = "<?xml version=\"1.0\"?>\n<Glabels-templates>\n";
  for (const Case& c : cases) file += std::string(c.xml) + "\n";
  file += "</Glabels-templates>\n";
  test_support::WriteText(dir / "mine.template", file);
  // The file ends in the middle of a tag. It must give one problem of its own and must not disturb
  // the entries of mine.template.
  test_support::WriteText(dir / "broken-templates.xml", "<Glabels-templates><Template brand=");
  // The name is not that of a template file, so this text must not be parsed; if it were, the
  // total of 11 problems below would not hold.
  test_support::WriteText(dir / "notes.txt", "<not a template file at all");

  const TemplateCatalogue catalogue = LoadTemplates({dir.path()});
  int line = 3;
  for (const Case& c : cases) {
    const std::string prefix = dir / "mine.template" + ":" + std::to_string(line++) + ": ";
    // For a good entry c.problem is "", which find() matches in any string. The test is then
    // whether the entry's line has any problem at all, and the expectation below demands that it
    // has none.
    const bool reported = std::any_of(
        catalogue.problems.begin(), catalogue.problems.end(), [&](const std::string& problem) {
          return problem.starts_with(prefix) && problem.find(c.problem) != std::string::npos;
        });
    EXPECT_EQ(reported, *c.problem != '\0') << Joined(catalogue.problems) << "case: " << c.name;
  }
  EXPECT_EQ(catalogue.templates.size(), 3u);
  EXPECT_EQ(bulk::Count(Joined(catalogue.problems), dir / "broken-templates.xml:"), 1)
      << Joined(catalogue.problems);
  // Ten malformed entries and the broken file. The exact total also rules out a second problem for
  // the same entry and any problem from notes.txt.
  EXPECT_EQ(catalogue.problems.size(), 11u) << Joined(catalogue.problems);

  const LabelTemplate& good = Find(catalogue, "Test Good");
  EXPECT_EQ(good.description, "Mine");
  // The size "Other" names no known paper, so the page is the template's own 100 mm by 50 mm.
  EXPECT_NEAR(good.page_width_in, 100 / 25.4, 1e-12);
  EXPECT_NEAR(good.shape.corner_in, 2 / 25.4, 1e-12);
  // The second layout's label is higher up, so it comes first.
  ASSERT_EQ(good.origins.size(), 3u);
  EXPECT_NEAR(good.origins[0].x_in, 10 / 25.4, 1e-12);
  EXPECT_NEAR(good.origins[0].y_in, 5 / 25.4, 1e-12);
  EXPECT_NEAR(good.origins[1].x_in, 0, 1e-12);
  // Last is the second label of the first layout: the same height as origin 1 and one dx of 50 mm
  // to its right.
  EXPECT_NEAR(good.origins[2].x_in, 50 / 25.4, 1e-12);

  const LabelTemplate& round = Find(catalogue, "Test Round");
  // The entry gives no page size; the 11 in come from the paper name US-Letter.
  EXPECT_DOUBLE_EQ(round.page_height_in, 11);
  EXPECT_DOUBLE_EQ(round.shape.width_in, 2);
  ASSERT_EQ(round.origins.size(), 2u);
  // dx is "144" with no unit, which counts as points: 144 / 72 = 2 in.
  EXPECT_DOUBLE_EQ(round.origins[1].x_in, 2);

  // An equivalent's own description replaces the one it would take over, while the three labels
  // still come from Good.
  const LabelTemplate& copy = Find(catalogue, "Test Copy");
  EXPECT_EQ(copy.description, "Copied");
  EXPECT_EQ(copy.origins.size(), 3u);
}

TEST(HandWrittenTemplates, TheUsersOwnTemplateWinsAndMayBuildOnAnInstalledOne) {
  if (!std::filesystem::exists(kInstalled)) GTEST_SKIP() << "glabels-data is not installed";
  TempDir user;
  test_support::WriteText(user / "avery.template", R"(<Glabels-templates>
  <Template brand="Avery" part="5159" size="US-Letter" _description="One big label">
    <Label-rectangle id="0" width="8in" height="10in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
  <Template brand="Avery" part="MY-5197" equiv="5197"/>
</Glabels-templates>)");
  // The order of the list is the order of precedence: the user's folder is named first and its
  // 5159 replaces the installed one, with one label where Avery's sheet has 14.
  const TemplateCatalogue catalogue = LoadTemplates({user.path(), kInstalled});
  EXPECT_EQ(Find(catalogue, "Avery 5159").description, "One big label");
  EXPECT_EQ(Find(catalogue, "Avery 5159").origins.size(), 1u);
  // The equiv gives a part and no brand, and is looked up under the brand of the entry itself. It
  // has to find a template of another folder, which the user's file does not define.
  EXPECT_EQ(Find(catalogue, "Avery MY-5197").origins.size(),
            Find(catalogue, "Avery 5197").origins.size());
}

// What a lookup by name finds, compared field by field.
std::string Described(const std::optional<LabelTemplate>& t, const std::string& why_not) {
  // A failed lookup is described by its message, so two lookups agree only if they also refuse a
  // name for the same stated reason.
  if (!t) return "none: " + why_not;
  // The file is part of the text: a template with the same measures taken from the wrong file
  // still counts as a difference. Lengths are written with six decimals, so smaller differences do
  // not show.
  std::string text = t->Name() + "|" + t->description + "|" + t->paper + "|" + t->file + "|" +
                     std::to_string(t->shape.width_in) + "x" + std::to_string(t->shape.height_in);
  for (const LabelOrigin& o : t->origins) {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    text += " " + std::to_string(o.x_in) + "," + std::to_string(o.y_in);
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  }
  return text;
}

// The reference answer: every file is parsed, then the name is looked up. It returns text because
// the catalogue, and the template found in it, end with this function.
std::string FoundInWhole(const std::vector<std::string>& folders, const std::string& name) {
  std::string why_not;
  const TemplateCatalogue catalogue = LoadTemplates(folders);
  const LabelTemplate* found = FindTemplate(catalogue, name, why_not);
  return Described(found ? std::optional<LabelTemplate>(*found) : std::nullopt, why_not);
}

// The lookup under test. It gets the folders and no catalogue, and hands back a template of its
// own.
std::string FoundByName(const std::vector<std::string>& folders, const std::string& name) {
  std::string why_not;
  const std::optional<LabelTemplate> found = FindTemplateInFiles(folders, name, why_not);
  return Described(found, why_not);
}

// A lookup that parses only the files that can hold the name must find what
// a search of the whole database finds: across files and folders, through
// equivs in other files and chains of them, with later definitions
// replacing earlier ones, a part of several brands, references in the text,
// and names that are not there.
TEST(TemplateLookup, FindsWhatTheWholeDatabaseFinds) {
  TempDir user;
  TempDir data;
  // The part "&#50;00 B" reads as "200 B" once the reference is resolved. A plain search of the
  // file's text for 200 would miss it, so this entry catches a lookup that picks its files that
  // way.
  test_support::WriteText(data / "a-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="Base">
    <Label-rectangle id="0" width="2in" height="1in"><Layout nx="2" ny="3" x0="0.5in" y0="1in" dx="3in" dy="2in"/></Label-rectangle>
  </Template>
  <Template brand="Acme" part="&#50;00 B" size="US-Letter" _description="Written with a reference">
    <Label-round id="0" radius="1in"><Layout nx="1" ny="1"/></Label-round>
  </Template>
  <Template brand="Zeta" part="300" size="A4" _description="Zeta's 300">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="4" ny="1" dx="1.5in"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
  // 101 spells the brand ACME and must still find Acme's 100. When it is read, 100 is the 2 x 1 in
  // sheet of six labels from the file before. Other's 300 makes that part ambiguous when asked for
  // alone.
  test_support::WriteText(data / "b-templates.xml", R"(<Glabels-templates>
  <Template brand="ACME" part="101" equiv="100" _description="Same as 100 &amp; the rest"/>
  <Template brand="Acme" part="102" equiv="101"/>
  <Template brand="Other" part="300" size="A4" _description="Other's 300">
    <Label-ellipse id="0" width="2in" height="1in"><Layout nx="1" ny="2" dy="2in"/></Label-ellipse>
  </Template>
  <Template brand="Solo" part="9 9" size="A4">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
  // Acme 100 is defined again, now 2.5 in wide with five labels, after 101 has already taken the
  // first one. 103 leads back through 102 and 101, both in the file before, to the 100 of the
  // first file.
  test_support::WriteText(data / "c-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="100" size="A4" _description="Base, redrawn">
    <Label-rectangle id="0" width="2.5in" height="1in"><Layout nx="1" ny="5" dy="2in"/></Label-rectangle>
  </Template>
  <Template brand="Acme" part="103" equiv="102"/>
  <Template brand="Acme" part="105-XL" size="A4" _description="Letters in its part">
    <Label-rectangle id="0" width="1in" height="2in"><Layout nx="2" ny="1" dx="3in"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
  // What a file that is cut short or is of another kind holds is not read,
  // however much of it comes before the fault.
  test_support::WriteText(data / "d-templates.xml", R"(<Glabels-templates>
  <Template brand="Acme" part="107" size="A4">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
  <Template brand=)");
  test_support::WriteText(data / "e-templates.xml", R"(<Other-templates>
  <Template brand="Acme" part="108" size="A4">
    <Label-rectangle id="0" width="1in" height="1in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Other-templates>)");
  // Both equivs here lead into the other folder, 104 by a chain of four steps down to 100. Zeta
  // 300 replaces the one in the data folder.
  test_support::WriteText(user / "mine.template", R"(<Glabels-templates>
  <Template brand="Acme" part="104" equiv="103" _description="Mine"/>
  <Template brand="Acme" part="106" equiv="105-XL" _description="An equiv with letters"/>
  <Template brand="Zeta" part="300" size="A4" _description="My own 300">
    <Label-rectangle id="0" width="3in" height="3in"><Layout nx="1" ny="1"/></Label-rectangle>
  </Template>
</Glabels-templates>)");
  const std::vector<std::string> folders = {user.path(), data.path()};
  struct Case {
    const char* name;
    std::string query;
    bool found;
  };
  // The user's Zeta 300 does not settle the bare "300": Other has that part too, so it stays
  // refused. "Base" stands only in descriptions, and a word from those must not count as a name.
  const Case cases[] = {
      {"brand and part", "Acme 100", true},
      {"letters in another case", "aCmE 100", true},
      {"blanks around it", "  Acme 100 ", true},
      {"an equiv in another file", "Acme 101", true},
      {"a chain of equivs over files", "Acme 103", true},
      {"a chain into the user's folder", "Acme 104", true},
      {"the part alone", "104", true},
      {"a part of several brands", "300", false},
      {"the user's replacement", "Zeta 300", true},
      {"a part written with a reference", "Acme 200 B", true},
      {"a part with a blank, alone", "9 9", true},
      {"letters of the part in another case", "acme 105-xl", true},
      {"a template of a file cut short", "Acme 107", false},
      {"a template of another kind of file", "Acme 108", false},
      {"an equiv with letters, in another file", "Acme 106", true},
      {"a name not there", "Acme 999", false},
      {"a word found in no part", "Base", false},
      {"a name with a quote", "Acme \"100\"", false},
  };
  for (const Case& c : cases) {
    const std::string whole = FoundInWhole(folders, c.query);
    EXPECT_EQ(FoundByName(folders, c.query), whole) << "case: " << c.name;
    // Guards the comparison above, which would also pass if both lookups wrongly found nothing.
    EXPECT_EQ(whole.starts_with("none"), !c.found) << whole << " case: " << c.name;
  }
  EXPECT_NE(FoundByName(folders, "Acme 100").find("Base, redrawn"), std::string::npos)
      << "a later definition replaces an earlier one";
  // Neither 103 nor 102 has a description, so the text has to come down the chain from 101.
  EXPECT_NE(FoundByName(folders, "Acme 103").find("Same as 100"), std::string::npos)
      << "an equiv takes the definition that stood when it was read";
}

TEST_F(InstalledTemplatesTest, ALookupByNameFindsWhatTheWholeDatabaseFinds) {
  // Every 40th template of the database, by its name and by its part.
  const std::vector<LabelTemplate>& all = catalogue().templates;
  // Every query loads the whole database again for the reference answer, which is why only a
  // sample is taken. With more than 1500 templates that is at least 38 of them, with two queries
  // each.
  for (std::size_t i = 0; i < all.size(); i += 40) {
    // A part alone may belong to several brands; then both lookups must refuse it with the same
    // message.
    for (const std::string& query : {all[i].Name(), all[i].part}) {
      EXPECT_EQ(FoundByName({kInstalled}, query), FoundInWhole({kInstalled}, query))
          << "case: " << query;
    }
  }
}

// Whatever else lies in a template folder under a template's name (a FIFO
// nobody writes to, a character device, a folder) is reported and passed
// over without waiting; a link to a template file is read.
TEST(HandWrittenTemplates, OnlyRegularFilesAreReadAndNothingBlocks) {
  TempDir dir;
  test_support::WriteText(dir / "real.xml", R"(<Glabels-templates>
  <Template brand="Test" part="Real" size="A4"><Label-round id="0" radius="1in"><Layout nx="1" ny="1"/></Label-round></Template>
</Glabels-templates>)");
  ASSERT_EQ(::symlink((dir / "real.xml").c_str(), (dir / "linked.template").c_str()), 0);
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here. A loader that opens before it looks at the kind of file would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo-templates.xml").c_str(), 0644), 0);
  // Not named like a template file, but the loader reads paper sizes from the folder too, so that
  // path needs the same check.
  ASSERT_EQ(::mkfifo((dir / "paper-sizes.xml").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir / "folder.template").c_str(), 0755), 0);
  // Making a device node usually takes root's rights. The result is kept and not asserted, and the
  // device is checked below only if it could be made.
  const bool device = ::mknod((dir / "device.template").c_str(), S_IFCHR | 0644, makedev(1, 5)) ==
                      0;  // a zero device: reads never end

  // Run under a deadline so that a blocked read fails this test after 20 seconds and does not hang
  // the whole program. Templates and problems are folded into one string, the only thing the
  // checks below look at.
  const auto result = test_support::RunWithDeadline(
      [&] {
        const TemplateCatalogue catalogue = LoadTemplates({dir.path()});
        std::string out = "templates:";
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        for (const LabelTemplate& t : catalogue.templates) out += " " + t.Name();
#pragma GCC diagnostic pop
        return out + "\n" + Joined(catalogue.problems);
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(result.has_value()) << "reading the template folder did not end";
  // The newline straight after the name shows that Test Real is the only template listed, though
  // the folder holds both the file and a link to it.
  EXPECT_NE(result->find("templates: Test Real\n"), std::string::npos) << *result;
  for (const std::string name : {"fifo-templates.xml", "paper-sizes.xml", "folder.template"}) {
    // The 0 stands where a line number would: the file was never read, so no line can be named.
    // The / binds before the +, so the path is joined first.
    EXPECT_NE(result->find(dir / name + ":0: not a regular file"), std::string::npos)
        << *result << name;
  }
  if (device) {
    EXPECT_NE(result->find(dir / "device.template:0: not a regular file"), std::string::npos)
        << *result;
  }
}

TEST(TemplateFolders, TheUsersFolderFirstThenTheDataFolders) {
  // The environment belongs to the whole process, so the values are put back for the tests that
  // follow. The optional keeps a variable that was unset apart from one set to "", and only the
  // former is unset again.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    const char* value = ::getenv(name);
    // The value is copied because the pointer from getenv may not outlive the setenv calls below.
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }
  ::setenv("HOME", "/home/u", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  const std::vector<std::string> by_default = TemplateFolders();
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  ::setenv("XDG_DATA_DIRS", "/opt/share:relative/share::/usr/share", 1);
  // Both results are taken first and compared only after the environment is restored, so no check
  // runs with the changed values.
  const std::vector<std::string> chosen = TemplateFolders();
  for (const Saved& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
  // With the XDG variables unset, the standard defaults apply: .config and .local/share under
  // HOME, then /usr/local/share before /usr/share.
  EXPECT_EQ(by_default, (std::vector<std::string>{
                            "/home/u/.config/libglabels/templates",
                            "/home/u/.local/share/libglabels-3.0/templates",
                            "/usr/local/share/libglabels-3.0/templates",
                            "/usr/share/libglabels-3.0/templates",
                        }));
  // Of the four entries in XDG_DATA_DIRS two remain, in their order: the relative path and the
  // empty entry between the two colons are dropped. HOME no longer appears, as both folders taken
  // from it are set outright.
  EXPECT_EQ(chosen, (std::vector<std::string>{
                        "/cfg/libglabels/templates",
                        "/data/libglabels-3.0/templates",
                        "/opt/share/libglabels-3.0/templates",
                        "/usr/share/libglabels-3.0/templates",
                    }));
}

TEST(TemplateLengths, EveryUnitOfTheFormat) {
  struct Case {
    const char* text;
    std::optional<double> inches;
  };
  // A number without a unit is in points, and 6 picas are 72 points. Blanks may stand around the
  // number and the unit, but anything after the unit, as in "1in2", makes it no length. A negative
  // length is read as it stands; that a width must be above 0 is a rule for the template's entry,
  // not for this function.
  const Case cases[] = {
      {"4in", 4},
      {"25.4mm", 1},
      {"2.54cm", 1},
      {"72pt", 1},
      {"72", 1},
      {"6pc", 1},
      {" 1.5 in ", 1.5},
      {"-0.5in", -0.5},
      {"abc", std::nullopt},
      {"4ft", std::nullopt},
      {"", std::nullopt},
      {"in", std::nullopt},
      {"1in2", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto inches = ParseLengthInches(c.text);
    // An ASSERT, because the comparison below dereferences both optionals: past this line they are
    // either both set or both empty.
    ASSERT_EQ(inches.has_value(), c.inches.has_value()) << "case: " << c.text;
    if (inches) {
      EXPECT_NEAR(*inches, *c.inches, 1e-12) << "case: " << c.text;
    }
  }
}

}  // namespace
}  // namespace quentaro::render
