/*
 * Checks the property list reader, the XML nesting check, the dict and the binary cache form,
 * mostly by running tables of inputs against exact results. The XML tests wrap a body in a plist
 * document, parse it in place and compare the value tree as JSON, with failures turned into text
 * under an "error: " prefix so that one string covers both outcomes. The cache tests write a tree
 * to bytes, read it back through a second document, and then feed in damaged bytes that must be
 * refused. Each value is declared after its document and used only while that document is in
 * scope, since strings and keys live there.
 */
#include "plist.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "char_buffer.h"
#include "json.h"
#include "parse_exception.h"
#include "sha256.h"
#include "value.h"

#include "json_test_support.h"

namespace {

using json_test::canonical;
using json_test::json_of;

// Wraps `body` in the declaration, the doctype and the <plist> element, so whatever is passed
// starts one element level down. An empty body leaves a <plist> with no value in it.
std::string plist_text(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// Parses `xml` (a whole document) and gives the value tree as JSON, or "error: " + the text.
std::string parse(std::string xml) {
    // Declared before the value so that it is destroyed after it; the JSON is also made while the
    // arena behind the strings still exists.
    plist_document document;
    plist_value v;
    try {
        // The parser writes into the buffer, so `xml` is taken by value and the caller's text
        // stays intact.
        parse_plist_xml("Packages/P/T.tmLanguage", xml.data(), v, document);
    } catch (const ParseException& e) {
        return std::string("error: ") + e.what();
    }
    return json_of(v.to_value());
}

TEST(PlistXml, ConvertsElements) {
    struct Case {
        const char* body;
        const char* expected;
    };
    // Integers are read up to the first character that does not fit, so 12abc gives 12, and no
    // digits give 0. Values out of range clamp to the nearest 32-bit limit: 4294967297 is 2^32 + 1
    // and would give 1 if it were merely truncated, but 2147483647 is expected.
    const Case cases[] = {
        {"<dict><key>a</key><string>x &amp; &lt;y&gt; &#x263A;</string><key>b</key>"
         "<array><integer>42</integer><integer>12abc</integer><true/><false/><string/></array>"
         "</dict>",
         "{\"a\":\"x & <y> \xE2\x98\xBA\",\"b\":[42,12,true,false,\"\"]}"},
        {"<integer>-7</integer>", "-7"},
        {"<integer></integer>", "0"},
        {"<integer>99999999999</integer>", "2147483647"},
        {"<integer>-99999999999</integer>", "-2147483648"},
        {"<integer>4294967297</integer>", "2147483647"},
        // White space alone is still the text of a string or key.
        {"<dict><key> </key><string>  </string><key>t</key><string>\t</string></dict>",
         "{\" \":\"  \",\"t\":\"\\t\"}"},
        {"<string >  </string>", "\"  \""},
        {"<string>  a </string>", "\"  a \""},
        {"<array></array>", "[]"},
        {"<dict/>", "{}"},
        {"<dict><key>a</key><string>1</string><key>a</key><string>2</string></dict>",
         "error: Duplicate key: [a]"},
        {"<dict><key>a</key></dict>", "error: Expected value"},
        {"<dict><key></key><string>v</string></dict>", "error: Empty key"},
        {"<dict><string>v</string><string>v</string></dict>", "error: Expected element key"},
        {"<real>1.5</real>", "error: Unrecognised plist element real"},
        {"<array><date>2020-01-01T00:00:00Z</date></array>",
         "error: Unrecognised plist element date"},
        {"<data>AAAA</data>", "error: Unrecognised plist element data"},
        {"", "error: Bad XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string expected = c.expected;
        // Finding the prefix at position 0 marks an expected failure. That text is not JSON, so it
        // is compared as it stands, while the other expectations are first put through
        // canonical().
        EXPECT_EQ(parse(plist_text(c.body)),
                  expected.rfind("error: ", 0) == 0 ? expected : canonical(c.expected));
    }
    EXPECT_EQ(parse(""), "error: Bad XML");
    // A byte order mark is accepted before the root, and neither the declaration nor the doctype
    // is required.
    EXPECT_EQ(parse("\xEF\xBB\xBF<plist><true/></plist>"), "true");
}

TEST(PlistXml, ReportsParserErrorsWithTheLine) {
    EXPECT_EQ(parse("<plist>\n<dict>\n<key>a</key>\n<string x=1>x</string>\n</dict></plist>"),
              "error: Error parsing plist xml: expected ' or \" in file "
              "Packages/P/T.tmLanguage on line: 4");
    const std::string unclosed = parse("<plist><dict>");
    // Only the start of the message is pinned here; the parser's own wording for an unclosed
    // element is left open.
    EXPECT_EQ(unclosed.rfind("error: Error parsing plist xml: ", 0), 0u) << unclosed;
}

TEST(PlistXml, BoundsNesting) {
    // With <plist> counted, the two depths make 512 levels, which is the deepest that parses, and
    // 513, which is refused.
    for (int depth : {plist_max_depth - 1, plist_max_depth}) {
        SCOPED_TRACE(depth);
        std::string body;
        for (int i = 0; i < depth; ++i)
            body += "<array>";
        for (int i = 0; i < depth; ++i)
            body += "</array>";
        // The <plist> element is one more level.
        const std::string result = parse(plist_text(body));
        if (depth < plist_max_depth)
            EXPECT_EQ(result.substr(0, 2), "[[");
        else
            EXPECT_EQ(result.rfind("error: Error parsing plist xml: elements nested too deeply", 0),
                      0u)
                << result;
    }
    // Markup that holds no elements does not count.
    std::string commented = "<!-- " + std::string(2000, '<') + " -->";
    // The comment alone holds 2000 opening brackets, far over the 512 limit if they were taken for
    // elements.
    EXPECT_EQ(parse(plist_text(commented + "<string><![CDATA[<<<<]]></string>")), "\"<<<<\"");
}

TEST(XmlNesting, FindsTheFirstElementPastTheLimit) {
    // Gives n start tags without end tags. Each takes three bytes, so the element at depth k
    // starts at offset 3 * (k - 1): with a limit of 3, the fourth is found at 9.
    auto open = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "<a>";
        return text;
    };
    struct row {
        std::string text;
        int max_depth;
        int offset; // of the element found, or -1
    };
    // End tags lower the depth again, so in the row with offset 13 the closed <b> does not count
    // and <d>, at depth 3, is the first past 2. The offset is that of the element's opening
    // bracket, and it is reported even when the tag itself never ends, as in the row with offset
    // 3.
    const row rows[] = {
        {open(3), 3, -1},
        {open(4), 3, 9},
        {"<a><b></b><b></b><b/><c x='>'><d></d></c></a>", 3, -1},
        {"<a><b></b><c><d>", 2, 13},
        {"<a/><a/><a/><a>", 1, -1},
        // Markup that holds no elements does not count.
        {"<a><!-- <b><c> --><![CDATA[<b><c>]]><?pi <b> > <c> ?></a>", 1, -1},
        {"<!DOCTYPE p [ <!ELEMENT a (b)> <!ENTITY e '<b>'> ]><a>", 1, -1},
        {"<a x=\"<b><c>\" y='>'>", 1, -1},
        // Unterminated markup ends the text.
        {"<a><!-- <b>", 1, -1},
        {"<a><b x='>", 1, 3},
        {"", 0, -1},
        {"text", 0, -1},
        {"<a>", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const char* found = xml_nested_too_deep(r.text.c_str(), r.max_depth);
        EXPECT_EQ(found ? found - r.text.c_str() : -1, r.offset);
    }
    // A long text, every end tag searched past: the walk reads every byte once.
    std::string deep = open(200000);
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    // The 200000th start tag begins at 3 * 199999. With the limit raised by one, the same text is
    // exactly at the limit and passes.
    EXPECT_EQ(xml_nested_too_deep(deep.c_str(), 199999), deep.c_str() + 3 * 199999);
    EXPECT_EQ(xml_nested_too_deep(deep.c_str(), 200000), nullptr);
}

TEST(PlistDict, LooksUpAndReportsKeys) {
    plist_document document;
    plist_value v;
    plist_dict& members = v.set_dict();
    const atom* a = document.atoms().intern("a");
    const atom* n = document.atoms().intern("n");
    const atom* missing = document.atoms().intern("missing");
    // The returned reference is used at once, because the next insertion may move the entries. A
    // literal may be stored without an arena copy since it is static.
    members.get_or_insert(a).set_string("text");
    members.get_or_insert(n).set_integer(3);
    EXPECT_EQ(members.get_string(a), substring("text"));
    EXPECT_EQ(members.get_optional_string(missing), substring());
    EXPECT_EQ(members.get_optional_ustring(a), U"text");
    // Runs `call` and gives the exception's text. A call that does not throw yields "no error", so
    // it shows up as a plain mismatch.
    auto error_of = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const ParseException& e) {
            return e.what();
        }
        return "no error";
    };
    EXPECT_EQ(error_of([&] { members.get_string(missing); }), "Expected key missing");
    EXPECT_EQ(error_of([&] { members.get_string(n); }), "Wrong type for key n expected string");
    EXPECT_EQ(error_of([&] { members.get_optional_string(n); }),
              "Wrong type for key n expected string");
    EXPECT_EQ(error_of([&] { v.as_array(); }), "Expected array");
    EXPECT_EQ(error_of([] { throw_expected_dictionary(); }), "Expected dictionary");
    EXPECT_EQ(error_of([] { throw_expected_string(); }), "Expected string");
}

TEST(PlistDict, GrowsAndKeepsEveryKey) {
    plist_document document;
    plist_dict members;
    for (int i = 0; i < 1000; ++i) {
        members.get_or_insert(document.atoms().intern("k" + std::to_string(i))).set_integer(i);
        ASSERT_EQ(members.size(), static_cast<uint32_t>(i + 1));
        // The table must stay strictly under three quarters full, which also guarantees an empty
        // slot where the probe for an absent key can end. At 1000 keys, 4000 < 3 * capacity needs
        // at least 1334 slots.
        ASSERT_LT(4u * members.size(), 3u * members.capacity());
    }
    for (int i = 0; i < 1000; ++i) {
        // Interning the same text again gives the same atom, which is what lets a lookup by
        // pointer find the entry.
        const plist_value* v = members.find(document.atoms().intern("k" + std::to_string(i)));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->integer(), i);
    }
    EXPECT_EQ(members.find(startup_keys().settings), nullptr);
    EXPECT_EQ(members.find_settings(), nullptr);
}

// A random tree of every kind, for the cache round trip.
void random_tree(std::mt19937& rng, plist_value& out, plist_document& document, int depth) {
    // Kinds 0 and 1 both make arrays, 2 a dict, 3 a string, 4 an integer, 5 a bool and 6 leaves
    // the value empty. Past depth 4 only 3 to 6 can be drawn, so containers stop there and the
    // recursion ends.
    const int kind = depth > 4 ? 3 + static_cast<int>(rng() % 4) : static_cast<int>(rng() % 7);
    switch (kind) {
    case 0:
    case 1: {
        std::vector<plist_value>& elements = out.set_array();
        // Sized before the loop, so the elements do not move while the recursion fills them.
        elements.resize(rng() % 5);
        for (plist_value& e : elements)
            random_tree(rng, e, document, depth + 1);
        break;
    }
    case 2: {
        plist_dict& members = out.set_dict();
        // Up to five keys are drawn from twenty, so a key can repeat. The later draw then works on
        // the value already stored, and the dict ends up with fewer members than draws.
        for (uint32_t i = rng() % 6; i > 0; --i)
            random_tree(
                rng,
                members.get_or_insert(document.atoms().intern("key" + std::to_string(rng() % 20))),
                document, depth + 1);
        break;
    }
    case 3: {
        const std::string text(rng() % 8, static_cast<char>('a' + rng() % 26));
        // `text` dies at the end of this case, so the characters are copied into the arena that
        // the value will point to.
        out.set_string(text.empty() ? substring() : arena_copy_substring(text, document.strings()));
        break;
    }
    case 4:
        out.set_integer(static_cast<int32_t>(rng()));
        break;
    case 5:
        out.set_bool(rng() % 2);
        break;
    default:
        break; // empty
    }
}

// Cached property lists are used instead of the XML, so what the reader and the cache form make of
// a document must be tied to plist_cache_version: the digest of the cache body of a fixed document
// (every dictionary with one key, so the body does not depend on the table's slot order) is known
// per version. A change of the output fails here until the version is raised and the new digest
// recorded beside the old.
TEST(PlistCache, ReaderOutputIsTiedToItsVersion) {
    std::string xml = plist_text(
        "<array><dict><key>name</key><string>\xc3\xa9 &amp; &#x41;&lt;</string></dict>"
        "<integer>-12abc</integer><integer></integer><true/><false/><string/><string>  x </string>"
        "<array/><dict/><dict><key>k</key><dict><key>n</key><integer>2147483647</integer></dict>"
        "</dict><dict><key>settings</key><array><string>a</string><integer>7</integer></array>"
        "</dict></array>");
    plist_document document;
    plist_value v;
    parse_plist_xml("Packages/P/T.tmPreferences", xml.data(), v, document);
    byte_buffer body;
    v.write_cache(body);
    char digest[sha256_hex_size];
    sha256_hex(body.data(), body.size(), digest);

    struct known_output {
        uint32_t version;
        const char* digest;
    };
    const known_output known[] = {
        {1, "2525284b9e8680d070e0f50d74b19a036b414758a06dc9bb0d0bf18026728908"},
    };
    // Stays null when no row matches the current version; the assertion below then stops the test
    // before the pointer is used and prints the digest to record.
    const known_output* current = nullptr;
    for (const known_output& k : known)
        if (k.version == plist_cache_version)
            current = &k;
    ASSERT_NE(current, nullptr) << "record the digest of the new version: " << digest;
    EXPECT_STREQ(digest, current->digest)
        << "the reader's output changed: raise plist_cache_version and record the digest";
}

TEST(PlistCache, WritesAndReadsAnEqualTree) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        plist_document document;
        plist_value tree;
        random_tree(rng, tree, document, 0);
        byte_buffer body;
        tree.write_cache(body);

        // A second document has its own arena and atoms, so the tree read back cannot lean on
        // those of the first. For the same reason the trees are compared as JSON text and not by
        // key pointers.
        plist_document other;
        plist_value read;
        ASSERT_TRUE(read_plist_cache_body(body.str(), read, other));
        ASSERT_EQ(json_of(read.to_value()), json_of(tree.to_value()));
        // Copies are deep and equal.
        plist_value copy = read;
        // Replacing the source releases its arrays and dicts, so the copy compares equal only if
        // it owns its own. Its strings still live in `other`.
        read = plist_value();
        EXPECT_EQ(json_of(copy.to_value()), json_of(tree.to_value()));
    }
}

TEST(PlistCache, RejectsDamagedBodies) {
    plist_document document;
    plist_value tree;
    std::string xml =
        plist_text("<dict><key>a</key><array><string>xyz</string><integer>5</integer></array>"
                   "<key>b</key><true/></dict>");
    parse_plist_xml("x", xml.data(), tree, document);
    byte_buffer good;
    tree.write_cache(good);
    const std::string bytes = good.str().to_string();

    // Builds the four bytes of a cache number, lowest first. The braces list single characters, so
    // zero bytes are kept: 1 becomes 01 00 00 00.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    std::string deep;
    // Each round adds eight bytes, an array kind and a count of one. The 512 arrays and the empty
    // value inside them make 513 nested values, one too many.
    for (int i = 0; i < plist_max_depth; ++i)
        deep += u32(1) + u32(1);
    deep += u32(0);
    struct Case {
        const char* what;
        std::string body;
    };
    // The huge counts come with few or no bytes behind them and must be refused on that ground. In
    // the repeated key row both members are a key of length 1, "k", with an empty value, so the
    // bytes are complete and only the duplicate is wrong.
    const Case cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 1)},
        {"left over", bytes + "x"},
        {"huge array count", u32(1) + u32(0x7FFFFFFF)},
        {"huge dict count", u32(2) + u32(1000) + u32(0)},
        {"string overruns", u32(3) + u32(100) + "abc"},
        {"unknown kind", u32(9)},
        {"nested too deeply", deep},
        {"repeated key", u32(2) + u32(2) + u32(1) + "k" + u32(0) + u32(1) + "k" + u32(0)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plist_document other;
        plist_value out;
        // A marker value: still finding 77 after the failed read shows that nothing partly read
        // reached `out`.
        out.set_integer(77);
        EXPECT_FALSE(read_plist_cache_body(c.body, out, other));
        EXPECT_EQ(out.integer(), 77);
    }
    // One level less than the limit still reads.
    plist_document other;
    plist_value out;
    // Dropping the first eight bytes removes the outermost array, leaving 511 arrays around the
    // empty value.
    EXPECT_TRUE(read_plist_cache_body(deep.substr(8), out, other));
}

} // namespace
