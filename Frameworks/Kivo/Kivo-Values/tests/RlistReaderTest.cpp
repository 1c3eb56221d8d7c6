#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/canonical_string.h"

namespace {

using Kivo::canonical_string;

// An error line for an unexpected token, as the reader writes it.
std::string unexpected(int line, const std::string& token, const std::string& expected) {
    return "Error:" + std::to_string(line) + ": unexpected token \"" + token + "\"... expected \"" +
           expected + "\"\n";
}

const std::string kSetError = "Error: Set contains non-simple value\n";
const std::string kNestingError = "Error: Nesting deeper than 512 levels\n";

struct ReadCase {
    std::string text;
    std::string root;  // canonical text of the root
    std::string errors;
};

void expect_read(const ReadCase& c) {
    SCOPED_TRACE("text '" + c.text + "'");
    const RList_t list(c.text);
    EXPECT_EQ(canonical_string(list.GetRootNode()), c.root);
    EXPECT_EQ(list.GetErrors(), c.errors);
}

TEST(RlistReader, ReadsRootsAndReportsErrors) {
    const ReadCase cases[] = {
        {"", "{ }", ""},
        {"  \n\t# only a comment\n   # and another", "{ }", ""},
        {"a : b", "{ a : b }", ""},
        {"{ a : b }", "{ a : b }", ""},
        {"a:b", "{ }", unexpected(1, "", ":")},
        {"{a : b}", "{ }", unexpected(1, "", "}")},
        {"a : \"x y\"", "{ a : x y }", ""},
        {"\"my key\" : v", "{ my key : v }", ""},
        {"a : \"x y\nb : c", "{ a : x y b : c }", ""},
        {"a : \"open", "{ a : open }", ""},
        {"a : 1 A : 2", "{ a : 1 }", ""},
        {"n : { a : 1 A : 2 }", "{ n : { a : 1 } }", "Error: Map contains duplicated key \"A\"\n"},
        {"s : ( x [ y ] z )", "{ s : ( x z ) }", kSetError},
        {"s : ( x X y )", "{ s : ( x y ) }", ""},
        // Read out of order: the first of equal keys wins, each other has its line in read order.
        {"n : { b : 1 a : 2 B : 3 c : [ ] A : 4 }", "{ n : { a : 2 b : 1 c : [ ] } }",
         "Error: Map contains duplicated key \"B\"\nError: Map contains duplicated key \"A\"\n"},
        {"s : ( y x Y )", "{ s : ( x y ) }", ""},
        {"b : 1 a : 2 B : 3", "{ a : 2 b : 1 }", ""},
        {"s : ( x", "{ }", unexpected(1, "", ")")},
        {"m : { a : 1", "{ }", unexpected(1, "", "}")},
        {"a : 1 }", "{ a : 1 }", unexpected(1, "}", "(identifier)")},
        // Long runs of tabs (indentation) between tokens, across lines.
        {"a :\t\t\t\t\t\t\t\t\t1\n\t\t\t\t\t\t\t\t\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t}",
         "{ a : 1 }", unexpected(3, "}", "(identifier)")},
        // A run of tabs ending inside eight bytes, before a word and before a line feed.
        {"a :\t\t\t\t\t\t\t\t\t\tbc\n\t\t\t\t\t\t\t\t\t\t\td : 2\t\t\n\t\t\tx",
         "{ a : bc d : 2 }", unexpected(3, "", ":")},
        // Runs ending inside sixteen bytes, after sixteen and thirty-two, before a word, a
        // bracket and a line feed, lines counted across them.
        {"a :" + std::string(13, '\t') + "[\n" + std::string(37, '\t') + "x\n" +
             std::string(16, '\t') + "\n" + std::string(21, '\t') + "]\nb : 2\n" + std::string(20, '\t') + "z",
         "{ a : [ x ] b : 2 }", unexpected(6, "", ":")},
        {"a : 1 { b : 2 }", "{ a : 1 }", unexpected(1, "{", "(identifier)")},
        {"a : 1 extra", "{ a : 1 }", unexpected(1, "", ":")},
        {"a b", "{ }", unexpected(1, "b", ":")},
        {"{ a : 1 } extra", "{ a : 1 }", unexpected(1, "extra", "(end of input)")},
        {"z : 1 a : [ x", "{ z : 1 }", unexpected(1, "", "]")},
        {"{ z : 1 a : [ x }", "{ }", unexpected(1, "}", "]") + unexpected(1, "", "}")},
        {"a :", "{ }", unexpected(1, "", "(value)")},
        {"a : : b", "{ }", unexpected(1, ":", "(value)")},
        {"a : 1 # note\n# a line of comment\nb : 2", "{ a : 1 b : 2 }", ""},
        {"k#1 : v", "{ k#1 : v }", ""},
        {"a : [ { b : c } [ d ] ( e ) ]", "{ a : [ { b : c } [ d ] ( e ) ] }", ""},
        // Lines count line feeds only; the end of the input is on the line after a final one.
        {"a : 1\r\nb : 2\r\nc w", "{ a : 1 b : 2 }", unexpected(3, "w", ":")},
        {"a : 1\nb\n", "{ a : 1 }", unexpected(3, "", ":")},
        {"a : [ x # comment\n}", "{ }", unexpected(2, "}", "]")},
        // Byte 0xFF is data, never the end of the input.
        {"a : \xFF\n\xFF : \"\xFF\xFF\"", "{ a : \xFF \xFF : \xFF\xFF }", ""},
        {"a : x\xFF y : 2", "{ a : x\xFF y : 2 }", ""},
    };
    for (const ReadCase& c : cases) expect_read(c);
}

// Input the parse drops gets one line, where no other line reports it; the tree stays what is
// read before that point.
TEST(RlistReader, ReportsDroppedInputOnce) {
    const ReadCase cases[] = {
        // The parse stops before the end of the input.
        {"a : 1\n}\nb : 2", "{ a : 1 }", unexpected(2, "}", "(identifier)")},
        {"a : 1\n: x", "{ a : 1 }", unexpected(2, ":", "(identifier)")},
        {"]", "{ }", unexpected(1, "]", "(identifier)")},
        {"{ a : 1 } garbage : here", "{ a : 1 }", unexpected(1, "garbage", "(end of input)")},
        {"{ a : 1 }\n# a comment\n", "{ a : 1 }", ""},
        // A value is missing.
        {"a : 1\nb :", "{ a : 1 }", unexpected(2, "", "(value)")},
        {"a : 1\nb : ]\nc : 3", "{ a : 1 }", unexpected(2, "]", "(value)")},
        {"{ a : 1 b : }", "{ a : 1 }", unexpected(1, "}", "(value)")},
        {"n : { a : 1 b : } c : 3", "{ c : 3 n : { a : 1 } }", unexpected(1, "}", "(value)")},
        {"l : [ x : ] s : ( y : )", "{ l : [ x ] s : ( y ) }",
         unexpected(1, ":", "(value)") + unexpected(1, ":", "(value)")},
        // A line is there already: no second one.
        {"m : { a :", "{ }", unexpected(1, "", "}")},
        {"{ a : : b }", "{ }", unexpected(1, "b", "}")},
        {"a : [ x } b : 2", "{ }", unexpected(1, "}", "]")},
        {"a : { b : 1 ] c : 2", "{ }", unexpected(1, "]", "}")},
        {"a : 1 b c : 2", "{ a : 1 }", unexpected(1, "c", ":")},
        {"a : { b : ] }", "{ }", unexpected(1, "]", "}")},
        // Duplicate keys at the outermost level stay silent, the first value kept.
        {"a : 1\nA : 2\na : 3", "{ a : 1 }", ""},
    };
    for (const ReadCase& c : cases) expect_read(c);
}

// A UTF-8 byte-order mark where the text begins is skipped, with or without braces; anywhere
// else, or cut short, its bytes are data.
TEST(RlistReader, SkipsAByteOrderMarkAtTheStart) {
    const std::string mark = "\xEF\xBB\xBF";
    const ReadCase cases[] = {
        {mark + "port : /dev/ttyUSB0\nbaud : 9600", "{ baud : 9600 port : /dev/ttyUSB0 }", ""},
        {mark + "{ port : 1 }", "{ port : 1 }", ""},
        {mark + "\"my port\" : 1", "{ my port : 1 }", ""},
        {mark + "# comment\nport : 1", "{ port : 1 }", ""},
        {mark, "{ }", ""},
        {mark + mark + "port : 1", "{ " + mark + "port : 1 }", ""},
        {"\xEF\xBBport : 1", "{ \xEF\xBBport : 1 }", ""},
        {"\xEF", "{ }", unexpected(1, "", ":")},
        {" " + mark + "port : 1", "{ " + mark + "port : 1 }", ""},
        {"a : " + mark + "x", "{ a : " + mark + "x }", ""},
    };
    for (const ReadCase& c : cases) expect_read(c);

    // A source whose first bytes come back pushed rather than in place.
    const std::string rest = "\xBB\xBFport : 1";
    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(rest.data(), rest.size()));
    source->UngetCharacter('\xEF');
    std::string errors;
    EXPECT_EQ(canonical_string(parse_rlist(source.get(), errors)), "{ port : 1 }");
    EXPECT_EQ(errors, "");
}

TEST(RlistReader, BoundsTheNesting) {
    auto nested = [](const std::string& before, int depth, const std::string& after) {
        return before + std::string(depth, '[') + std::string(depth, ']') + after;
    };
    std::string deep_maps = "a : ";
    for (int i = 0; i < 100000; ++i) deep_maps += "{ k : ";
    const ReadCase cases[] = {
        // The outermost level counts as one of the 512.
        {nested("a : ", 511, ""), "", ""},
        {nested("{ a : ", 511, " }"), "", ""},
        {nested("a : ", 512, ""), "{ }", kNestingError},
        {nested("z : 1 a : ", 512, " b : 2"), "{ z : 1 }", kNestingError},
        {nested("{ z : 1 a : ", 512, " }"), "{ }", kNestingError},
        {deep_maps, "{ }", kNestingError},
        {"a : " + std::string(200000, '('), "{ }", kNestingError},
    };
    for (const ReadCase& c : cases) {
        const RList_t list(c.text);
        EXPECT_EQ(list.GetErrors(), c.errors) << c.text.substr(0, 20);
        if (!c.root.empty()) {
            EXPECT_EQ(canonical_string(list.GetRootNode()), c.root);
        }
    }
    const RList_t deepest(nested("a : ", 511, ""));
    KivoValue v = deepest.GetRootNode() / "a";
    int depth = 0;
    for (; v.IsArray(); v = v.AsArray()[0]) ++depth;
    EXPECT_EQ(depth, 511);
}

// A tree read from text lives in blocks of its own: values kept from it outlive the tree, change
// and are freed on another thread, and the blocks of a second tree read meanwhile are apart.
TEST(RlistReader, ValuesKeptFromATreeOutliveItOnAnyThread) {
    const auto record = [](int i) {
        KivoMap built;
        built.AddEntry("name", KivoValue("record " + std::to_string(i) + " of a long list"));
        KivoArray values;
        for (int v = 0; v < 3; ++v) values.Append(KivoAtom(i + v));
        built.AddEntry("values", values);
        KivoSet tags;
        tags.AddEntry("a");
        tags.AddEntry("b");
        built.AddEntry("tags", tags);
        return built;
    };
    KivoMap built;  // several MiB read: blocks of every size
    for (int i = 0; i < 6000; ++i) built.AddEntry("r" + std::to_string(i), record(i));
    const std::string text = Serialize(built);

    std::vector<KivoValue> kept;
    {
        const RList_t list(text);
        ASSERT_EQ(list.GetErrors(), "");
        EXPECT_EQ(canonical_string(list.GetRootNode()), canonical_string(built));
        for (int i = 0; i < 6000; i += 1499) kept.push_back(list.GetRootNode() / ("r" + std::to_string(i)));
    }
    const RList_t second(text);
    KivoMap changed = kept[0].AsMap();  // the only handle: changed in place
    changed.AddEntry("added", KivoValue("later"));
    changed.DelEntry("tags");
    KivoMap expected = record(0);
    expected.AddEntry("added", KivoValue("later"));
    expected.DelEntry("tags");
    EXPECT_EQ(canonical_string(changed), canonical_string(expected));
    changed = KivoMap();

    std::thread([&kept, &record] {
        for (size_t k = 1; k < kept.size(); ++k) {
            EXPECT_EQ(canonical_string(kept[k]), canonical_string(record(int(k) * 1499)));
        }
        kept.clear();
    }).join();
    EXPECT_EQ(canonical_string(second.GetRootNode()), canonical_string(built));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long resident_kib() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (statm) std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A value kept from a parsed tree holds its own memory, not the tree's: thousands of trees read
// and freed, one value kept from each, leave the process about that many values larger. (The
// sanitizers' allocators keep freed memory aside, so the plain build checks it.)
TEST(RlistReader, AValueKeptFromATreeHoldsOnlyItsOwnMemory) {
    KivoMap config;
    for (int i = 0; i < 12; ++i) {
        KivoMap channel;
        channel.AddEntry("name", KivoValue("Channel " + std::to_string(i) + " of the station"));
        channel.AddEntry("rate", KivoAtom(115200));
        channel.AddEntry("limits", KivoArray());
        config.AddEntry("channel-" + std::to_string(i), channel);
    }
    config.AddEntry("port", KivoValue("/dev/ttyUSB0"));
    const std::string text = Serialize(config);
    std::vector<KivoValue> kept;
    kept.reserve(10000);
    kept.push_back(RList_t(text).GetRootNode() / "port");
    const long before = resident_kib();
    for (int i = 1; i < 10000; ++i) kept.push_back(RList_t(text).GetRootNode() / "port");
    // 10,000 atoms of 48 bytes take under 0.5 MiB; a tree each would take over 20 MiB.
    EXPECT_LT(resident_kib() - before, 2048) << "for texts of " << text.size() << " bytes";
    EXPECT_EQ(kept.back().AsString(), "/dev/ttyUSB0");
}
#endif

TEST(RlistReader, TokenizerSplitsBytesIntoTokens) {
    const std::string text = "a:b x}\t\"s t\n# comment\n{[( )]} \"q\" x#y\"z # comment\n:";
    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(text.data(), text.size()));
    const std::unique_ptr<rlist_tokenizer_t> tokens(
        rlist_tokenizer_t::CreateWithInputStream(source.get()));
    const struct {
        int line;
        int kind;
        std::string text;
    } expected[] = {
        {1, 512, "a:b"}, {1, 512, "x}"}, {1, 514, "s t"}, {3, 515, "{"}, {3, 516, "["},
        {3, 517, "("},   {3, 518, ")"},  {3, 519, "]"},   {3, 520, "}"}, {3, 514, "q"},
        {3, 512, "x#y\"z"}, {4, 513, ":"}, {4, -1, ""}, {4, -1, ""},
    };
    for (const auto& e : expected) {
        const rlist_token_t token = tokens->GetToken();
        EXPECT_EQ(token.line, e.line) << e.text;
        EXPECT_EQ(token.kind, e.kind) << e.text;
        EXPECT_EQ(token.text, e.text);
    }
    // Pushed-back tokens come back last first.
    tokens->UngetToken({7, 512, "first"});
    tokens->UngetToken({8, 513, ":"});
    EXPECT_EQ(tokens->GetToken().text, ":");
    EXPECT_EQ(tokens->GetToken().text, "first");
    EXPECT_EQ(tokens->GetToken().kind, -1);
}

TEST(RlistReader, CharacterSourceCountsLinesAndPushesBack) {
    const std::string text = "a\n\xFF";
    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(text.data(), text.size()));
    EXPECT_EQ(source->GetCharacter(), 'a');
    EXPECT_EQ(source->GetCharacter(), '\n');
    EXPECT_EQ(source->LineNo(), 2);
    source->UngetCharacter('\n');
    EXPECT_EQ(source->LineNo(), 1);
    source->UngetCharacter('\xFF');
    EXPECT_EQ(source->GetCharacter(), 0xFF);
    EXPECT_EQ(source->GetCharacter(), '\n');
    EXPECT_EQ(source->GetCharacter(), 0xFF);
    EXPECT_EQ(source->GetCharacter(), -1);
    EXPECT_EQ(source->LineNo(), 2);
}

TEST(RlistReader, EntryPointsShareTheGrammar) {
    const std::string text = "{ a : 1 } rest";
    const std::string rest_error = unexpected(1, "rest", "(end of input)");
    std::string errors = "stale";
    const KivoMap from_bytes = parse_rlist(text.data(), text.size(), errors);
    EXPECT_EQ(canonical_string(from_bytes), "{ a : 1 }");
    EXPECT_EQ(errors, rest_error);

    const std::unique_ptr<rlist_input_stream_t> source(
        rlist_input_stream_t::CreateWithBuffer(text.data(), text.size()));
    errors = "stale";
    EXPECT_EQ(canonical_string(parse_rlist(source.get(), errors)), "{ a : 1 }");
    EXPECT_EQ(errors, rest_error);

    // The caller's tokenizer goes on after the closing brace: the token after it is pushed back.
    const std::unique_ptr<rlist_input_stream_t> again(
        rlist_input_stream_t::CreateWithBuffer(text.data(), text.size()));
    const std::unique_ptr<rlist_tokenizer_t> tokens(
        rlist_tokenizer_t::CreateWithInputStream(again.get()));
    errors = "stale";
    EXPECT_EQ(canonical_string(parse_rlist(tokens.get(), errors)), "{ a : 1 }");
    EXPECT_EQ(errors, rest_error);
    EXPECT_EQ(tokens->GetToken().text, "rest");

    const std::string bad = "a b";
    const RList_t list(bad.data(), bad.size());
    EXPECT_EQ(list.GetErrors(), unexpected(1, "b", ":"));
    EXPECT_EQ(parse_rlist(static_cast<const char*>(nullptr), 0, errors).GetKeys().NumItems(), 0);
    EXPECT_EQ(errors, "");
}

}  // namespace
