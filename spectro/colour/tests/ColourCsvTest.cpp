// Reading the colour-data CSV files and running the table generator on bad data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "colour/gen/ColourCsv.h"
#include "colour/gen/ColourRules.h"

namespace lumo::colourdata {
namespace {

// Checks the strict CSV reader, the rounding to reflectance units and the generator's exit on bad
// input. The reader tests hand text straight to Parse with the layout below, whose two data rows
// must be 380 and 385 nm, and use the name "t", which then opens the error messages. Parse either
// returns a table that is read by row and column or throws ECsvError. The last test takes the
// longer path: it damages a copy of the real data folder, runs the generator as a separate process
// and judges it by exit code, output file and log.
const TCsvLayout Small{"wavelength,a,b", 380, 5, 2};

TEST(ColourCsv, ReadsAWellFormedFile) {
    TCsvTable Csv = TCsvTable::Parse("wavelength,a,b\n380,0.1,-2.5\n385,0.00000045181,1.0\n", Small, "t");
    ASSERT_EQ(Csv.Rows(), 2);
    EXPECT_EQ(Csv.Columns(), 2);
    EXPECT_EQ(Csv.Wavelength(1), 385);
    // Rows and columns count from 0 and the wavelength is not a column, so (0, 1) is b at 380 nm.
    EXPECT_EQ(Csv.AsDouble(0, 1), -2.5);
    // The same text is read at three precisions, each compared exactly with the literal of its own
    // type.
    EXPECT_EQ(Csv.AsFloat(1, 0), 0.00000045181f);
    EXPECT_EQ(Csv.AsExtended(1, 0), 0.00000045181L);
    EXPECT_EQ(Csv.Text(1, 0), "0.00000045181");
    EXPECT_EQ(Csv.RowOf(385), 1);
    EXPECT_THROW(Csv.RowOf(390), ECsvError);

    // A UTF-8 byte-order mark before the header, as editors of other systems write it.
    TCsvTable Marked = TCsvTable::Parse("\xEF\xBB\xBFwavelength,a,b\n380,0.1,-2.5\n385,0.2,1.0\n", Small, "t");
    ASSERT_EQ(Marked.Rows(), 2);
    EXPECT_EQ(Marked.AsDouble(0, 1), -2.5);
}

TEST(ColourCsv, RefusesWhatTheLayoutDoesNotAllow) {
    struct Case {
        const char* Text;
        const char* Message;
    };
    const Case Cases[] = {
        {"wavelength,a,c\n380,1.0,1.0\n385,1.0,1.0\n", "t:1: header \"wavelength,a,c\", expected \"wavelength,a,b\""},
        {"wavelength,a,b\n380,1.0,1.0\n", "t:2: 1 data rows, expected 2"},
        {"wavelength,a,b\n380,1.0,1.0\n385,1.0,1.0\n390,1.0,1.0\n", "t:4: more than 2 data rows"},
        {"wavelength,a,b\n380,1.0,1.0\n386,1.0,1.0\n", "t:3: wavelength 386, expected 385"},
        {"wavelength,a,b\n380,1.0,1.0\n385,1.0,1.0", "t:0: the last line does not end with LF"},
        {"wavelength,a,b\r\n380,1.0,1.0\r\n385,1.0,1.0\r\n", "t:1: header \"wavelength,a,b\r\", expected \"wavelength,a,b\""},
        {"wavelength,a,b\n380,1.0,1,0\n385,1.0,1.0\n", "t:2: 4 fields, expected 3"},
        {"wavelength,a,b\n380,1.0\n385,1.0,1.0\n", "t:2: 2 fields, expected 3"},
        {"wavelength,a,b\n\n380,1.0,1.0\n", "t:2: 1 fields, expected 3"},
        {"wavelength,a,b\n380,1.0,\n385,1.0,1.0\n", "t:2: bad number \"\""},
        {"wavelength,a,b\n380,1.0,0.5x\n385,1.0,1.0\n", "t:2: bad number \"0.5x\""},
        {"wavelength,a,b\n380,1.0, 0.5\n385,1.0,1.0\n", "t:2: bad number \" 0.5\""},
        {"wavelength,a,b\n380,1.0,nan\n385,1.0,1.0\n", "t:2: bad number \"nan\""},
        {"wavelength,a,b\n380,1.0,1e99999\n385,1.0,1.0\n", "t:2: bad number \"1e99999\""},
        {"wavelength,a,b\n380.0,1.0,1.0\n385,1.0,1.0\n", "t:2: bad wavelength \"380.0\""},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Text);
        try {
            TCsvTable::Parse(c.Text, Small, "t");
            // Without this a text that Parse accepts would pass the case unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const ECsvError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

// Text that does not end in a NUL, as a file mapped or read into an exact buffer: a field
// spelled like "nan" or "inf" must not be read past the end of the text.
TEST(ColourCsv, ReadsNoFurtherThanTheText) {
    const std::string_view Texts[] = {"wavelength,a,b\n380,nan,1\n", "wavelength,a,b\n380,1,infinity\n",
                                      "wavelength,a,b\n380,1,nanx\n"};
    for (std::string_view Text : Texts) {
        SCOPED_TRACE(Text);
        std::unique_ptr<char[]> Exact(new char[Text.size()]);
        std::copy(Text.begin(), Text.end(), Exact.get());
        EXPECT_THROW(TCsvTable::Parse(std::string_view(Exact.get(), Text.size()), Small, "t"), ECsvError);
    }
}

TEST(ColourCsv, RefusesAValueOutsideTheTablesType) {
    TCsvTable Csv = TCsvTable::Parse("wavelength,a,b\n380,1e300,1.0\n385,1.0,1.0\n", Small, "t");
    // Parsing accepts 1e300 because a double holds it; the range is checked on conversion, and a
    // float ends near 3.4e38.
    EXPECT_EQ(Csv.AsDouble(0, 0), 1e300);
    EXPECT_THROW(Csv.AsFloat(0, 0), ECsvError);
}

TEST(ColourCsv, ReflectanceUnitsRoundToTheNearestUnit) {
    // 0.285 * 10000 is 2849.9999999999995 in double: truncation would give 2849.
    const std::pair<double, int> Cases[] = {{0.285, 2850}, {0.016, 160}, {0.839, 8390}, {0.1099, 1099},
                                            {0.7773, 7773}, {0.0, 0}};
    for (auto [Value, Units] : Cases) EXPECT_EQ(ReflectanceUnits(Value), Units) << Value;
}

// The generator stops with a message and leaves no output when a file's rows are short.
TEST(GenColTabs, RefusesAFileWithAMissingRow) {
    namespace fs = std::filesystem;
    fs::path Folder = fs::temp_directory_path() / ("GenColTabsTest." + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would get in the way of the copy.
    fs::remove_all(Folder);
    fs::copy(COLOUR_DATA_DIR, Folder);
    fs::path Scotopic = Folder / "cie1951_scotopic.csv";
    // The copy takes over the source's permissions, so a read-only data file would make the
    // rewrite below fail.
    fs::permissions(Scotopic, fs::perms::owner_read | fs::perms::owner_write);
    std::string Content;
    {
        std::ifstream In(Scotopic);
        std::stringstream S;
        S << In.rdbuf();
        Content = S.str();
    }
    // Starting at size - 2 skips the final LF and finds the one before the last row. That LF is
    // kept, so the row count fails and not the check for a closing LF.
    Content.erase(Content.rfind('\n', Content.size() - 2) + 1);  // drop the 780 nm row
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // generator starts.
    std::ofstream(Scotopic, std::ios::trunc) << Content;

    fs::path Output = Folder / "out.cpp", Log = Folder / "log.txt";
    std::string Command = std::string(GEN_COL_TABS) + " " + Folder.string() + " " + Output.string() + " 2>" +
                          Log.string();
    int Status = std::system(Command.c_str());
    // Exactly 1 is required, so that a crash does not count as an orderly refusal.
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1);
    EXPECT_FALSE(fs::exists(Output));
    std::ifstream LogIn(Log);
    std::string Message;
    std::getline(LogIn, Message);
    EXPECT_EQ(Message, "GenColTabs: " + Scotopic.string() + ":401: 400 data rows, expected 401");
    fs::remove_all(Folder);
}

}  // namespace
}  // namespace lumo::colourdata
