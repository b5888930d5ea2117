// The pull parser of answers: the tokens of what it reads, what it refuses,
// and references replaced exactly as pugixml replaces them.
#include "pull_parser.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>

namespace {

using namespace std::literals;
using xcu::cimxml::detail::PullParser;
using xcu::cimxml::detail::unescape;
using Token = PullParser::Token;

// The tokens of doc, one word each; "refused" ends a refused document.
std::string tokens(std::string_view doc, std::size_t max_depth = 8) {
    // The default of eight levels is deeper than any document here that names no depth of its own,
    // so a refusal of those comes from their text and not from their nesting.
    PullParser p(doc, max_depth);
    std::string out;
    for (;;) {
        // Only End and Refused leave the loop, so the parser must reach one of them on every input
        // or the test never finishes.
        switch (p.next()) {
            case Token::Open:
                out += "<" + std::string(p.name());
                // Values are written raw, as they stand between the quotes, and the mark "(&)"
                // shows that the parser saw a reference it left to unescape.
                for (const PullParser::Attribute &a : p.attributes())
                    out += " " + std::string(a.name) + "=" + std::string(a.raw) +
                           (a.escaped ? "(&)" : "");
                out += "> ";
                break;
            case Token::Close:
                out += "</" + std::string(p.name()) + "> ";
                break;
            case Token::Text:
                out += "'" + std::string(p.raw()) + "'" + (p.escaped() ? "(&) " : " ");
                break;
            case Token::End:
                return out + "end";
            case Token::Refused:
                return out + "refused";
        }
    }
}

// An empty element such as <A/> must give both an Open and a Close, so callers need no special
// case for it. White space around the root and the XML declaration give no token, but inside an
// element white space is text: the third case expects '\n ' before the inner element.
TEST(PullParser, ReadsElementsAttributesAndText) {
    const struct {
        std::string_view doc, expected;
    } cases[] = {
        {"<A/>", "<A> </A> end"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<A x=\"1\" y='\"2\"'>t&amp;<B\n/></A>\n",
         "<A x=1 y=\"2\"> 't&amp;'(&) <B> </B> </A> end"},
        {" \n<A  a='&lt;' b=\"\" >\n <B.C-d_e:f>x y</B.C-d_e:f></A>",
         "<A a=&lt;(&) b=> '\n ' <B.C-d_e:f> 'x y' </B.C-d_e:f> </A> end"},
        {"<A>></A>", "<A> '>' </A> end"},
    };
    for (const auto &c : cases) EXPECT_EQ(tokens(c.doc), c.expected) << c.doc;
}

// Several of these are well-formed XML, such as a comment, CDATA or a carriage return, so a
// refusal does not mean the document is bad. The sv suffix carries the length, without which the
// document with \0 would be cut short at that byte.
TEST(PullParser, RefusesWhatItLeavesToPugixml) {
    const std::string_view docs[] = {
        ""sv,
        "text"sv,
        "<!DOCTYPE A><A/>"sv,
        "<A><!-- c --></A>"sv,
        "<A><![CDATA[x]]></A>"sv,
        "<A><?pi x?></A>"sv,
        "<?xml version=\"1.0\"?><?pi x?><A/>"sv,
        "<?xml?><A/>"sv,
        "\xEF\xBB\xBF<A/>"sv,
        "<A>x\r\ny</A>"sv,
        "<A\r/>"sv,
        "<A>x\0y</A>"sv,
        "<A x=\"a\tb\"/>"sv,
        "<A x=\"a\nb\"/>"sv,
        "<A x=\"a<b\"/>"sv,
        "<A x=\"1\"y=\"2\"/>"sv,
        "<A x = \"1\"/>"sv,
        "<A x=1/>"sv,
        "<A x=\"1/>"sv,
        "<A></B>"sv,
        "<A><B></A></B>"sv,
        "<A></A >"sv,
        "<A>"sv,
        "<A/><B/>"sv,
        "<A/>x"sv,
        "<A a='' b='' c='' d='' e='' f='' g='' h='' i=''/>"sv,
        "<A/ >"sv,
        "<1/>"sv,
        "<A\xC3\xA9/>"sv,
    };
    // Only the ending is compared, because tokens may come out before the parser meets what it
    // refuses.
    for (const std::string_view doc : docs)
        EXPECT_TRUE(tokens(doc).ends_with("refused")) << doc << ": " << tokens(doc);
}

// With a limit of 2 the opens of A and B are handed out before C is refused, so a caller may
// already have acted on part of a document that is refused later.
TEST(PullParser, RefusesElementsBeyondTheDepth) {
    EXPECT_EQ(tokens("<A><B><C/></B></A>", 3), "<A> <B> <C> </C> </B> </A> end");
    EXPECT_EQ(tokens("<A><B><C/></B></A>", 2), "<A> <B> refused");
}

TEST(PullParser, SkipsWhiteSpaceBetweenTags) {
    PullParser p("<A>\n <B/> x</A>", 4);
    EXPECT_EQ(p.next_tag(), Token::Open);
    EXPECT_EQ(p.next_tag(), Token::Open);
    EXPECT_EQ(p.name(), "B");
    EXPECT_EQ(p.next_tag(), Token::Close);
    // The text " x" is more than white space, so next_tag cannot skip it and refuses; the next
    // line checks that the refusal lasts for later calls.
    EXPECT_EQ(p.next_tag(), Token::Refused);
    EXPECT_EQ(p.next(), Token::Refused);
}

// What pugixml makes of raw as an attribute value and as text, with the
// decoder's options.
std::string pugixml_reading(const std::string &raw) {
    // The same raw text stands in an attribute and in an element, so it must hold no double quote
    // and no '<' of its own.
    const std::string doc = "<a v=\"" + raw + "\">" + raw + "</a>";
    pugi::xml_document d;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;
    EXPECT_TRUE(d.load_buffer(doc.data(), doc.size(), options, pugi::encoding_utf8));
    const pugi::xml_node a = d.child("a");
    // Literal tabs or line ends would become spaces in the attribute only, so the raw texts write
    // them as references, and both readings must then agree.
    EXPECT_STREQ(a.attribute("v").value(), a.text().get()) << raw;
    return a.attribute("v").value();
}

TEST(PullParser, ReplacesReferencesAsPugixml) {
    // The numbers sit on both sides of the UTF-8 length steps: 127 takes one byte and 128 two,
    // 2047 two and 2048 three, 65535 three and 65536 four.
    const std::string raws[] = {
        "plain",
        "&lt;&gt;&amp;&quot;&apos;",
        "a&amp;b&amp;",
        "&#65;&#x41;&#x4a;&#x4A;&#0065;",
        "&#233;&#x20AC;&#x1F600;&#x10FFFF;&#127;&#128;&#2047;&#2048;&#65535;&#65536;",
        "&#9;&#10;&#13;",
    };
    for (const std::string &raw : raws) {
        // The text already in out must survive, which shows that unescape appends and does not
        // overwrite.
        std::string out = "kept ";
        ASSERT_TRUE(unescape(raw, out)) << raw;
        EXPECT_EQ(out, "kept " + pugixml_reading(raw)) << raw;
    }
}

// The numeric cases lie at the edges of what a character may be: zero, the surrogates D800 to
// DFFF, and 1114112, one more than 0x10FFFF. The last two do not fit in 32 bits, so a decoder must
// not let them wrap into range.
TEST(PullParser, RefusesReferencesPugixmlReadsOtherwise) {
    const std::string_view raws[] = {
        "&",
        "a & b",
        "&nbsp;",
        "&lt",
        "&LT;",
        "&#;",
        "&#x;",
        "&#65",
        "&#X41;",
        "&#xg;",
        "&#1a;",
        "&#0;",
        "&#x0;",
        "&#xD800;",
        "&#xDFFF;",
        "&#x110000;",
        "&#1114112;",
        "&#99999999999;",
        "&#xFFFFFFFF41;",
    };
    for (const std::string_view raw : raws) {
        std::string out;
        EXPECT_FALSE(unescape(raw, out)) << raw;
    }
}

}  // namespace
