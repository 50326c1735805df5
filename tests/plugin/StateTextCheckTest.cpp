/*
 * Tests OrvanStateTextCheck::isAcceptable, the pre-parse check on state XML text. One table lists
 * texts a state may contain and must be accepted. The other lists texts that must be refused, each
 * labelled with its reason. The helpers build documents at the exact depth and attribute limits,
 * and one step past them, so both sides of each limit are covered.
 */
#include "OrvanStateTextCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using OrvanStateTextCheck::isAcceptable;

// The declaration followed by one space, the form a saved state starts with.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

std::string repeated (const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

// Builds a document nested to the given depth: nested(2) is "<a><a></a></a>".
std::string nested (int levels) { return repeated ("<a>", levels) + repeated ("</a>", levels); }

// Builds one empty element with count attributes, e.g. withAttributes(2) is `<a n0="1" n1="1"/>`.
std::string withAttributes (int count)
{
    std::string s = "<a";
    for (int i = 0; i < count; ++i)
        s += " n" + std::to_string (i) + "=\"1\"";
    return s + "/>";
}
} // namespace

TEST (StateTextCheck, AcceptsWhatAStateHolds)
{
    // Besides full states, these include a bare root, single-quoted and whitespace-led
    // declarations, comments, CDATA, text, numeric and predefined references, and depth and
    // attribute counts exactly at their limits.
    const std::string cases[] = {
        header + "<Orvandelium orvanPresetName=\"Init\"><PARAM id=\"/Orvandelium/VCF/Cutoff\" value=\"0.5\"/></Orvandelium>",
        "<Orvandelium/>",
        "  \n<?xml version='1.0'?><Orvandelium a='1'></Orvandelium>",
        header + "<Orvandelium orvanPresetName=\"Cr\xC3\xA8me \xE9\x9F\xB3\xE8\x89\xB2 \xF0\x9F\x8E\xB9\"/>",
        header + "<Orvandelium orvanPresetName=\"&lt;&amp;&gt;&quot;&apos;&#9;&#233;&#x1F3B9;&#X10FFFF;&#1114111;\"/>",
        header + "<Orvandelium><!-- a <comment> & <?more?> --><PARAM id=\"x\" value=\"1\"/>text &amp; more<![CDATA[<&]]></Orvandelium>",
        header + "<Orvandelium\n\tname = \"v\" />",
        nested (OrvanStateTextCheck::maxDepth),
        withAttributes (OrvanStateTextCheck::maxAttributesPerElement),
    };
    for (auto& text : cases)
        EXPECT_TRUE (isAcceptable (text)) << text;
}

TEST (StateTextCheck, RefusesWhatCouldHurtTheParser)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Covers malformed UTF-8, extra processing instructions and declarations, document types,
    // named and malformed references, structure past the depth and attribute limits, and tags,
    // attributes, comments and CDATA that are malformed or never closed.
    const Case cases[] = {
        { "truncated sequence in text", std::string ("<a>\xF1") },
        { "truncated sequence in an attribute", std::string ("<a b=\"\xF4") },
        { "truncated three-byte sequence", std::string ("<a>\xE1\x80</a>") },
        { "lone continuation byte", std::string ("<a>\x80</a>") },
        { "overlong two-byte slash", std::string ("<a>\xC0\xAF</a>") },
        { "overlong three-byte", std::string ("<a>\xE0\x80\xAF</a>") },
        { "overlong four-byte", std::string ("<a>\xF0\x80\x80\xAF</a>") },
        { "encoded surrogate", std::string ("<a>\xED\xA0\x80</a>") },
        { "above U+10FFFF", std::string ("<a>\xF4\x90\x80\x80</a>") },
        { "five-byte lead", std::string ("<a>\xF8\x88\x80\x80\x80</a>") },
        { "processing instruction inside an element", "<a><?p?>x</a>" },
        { "processing instruction after the declaration", header + "<?p?><a/>" },
        { "second declaration", header + "<?xml version=\"1.0\"?><a/>" },
        { "unterminated declaration", "<?xml version=\"1.0\"" },
        { "document type with a recursive entity", "<!DOCTYPE a [<!ENTITY e \"x&e;\">]><a>&e;</a>" },
        { "document type after the declaration", header + "<!DOCTYPE a><a/>" },
        { "named entity", "<a>&e;</a>" },
        { "predefined entity in capitals", "<a>&AMP;</a>" },
        { "entity without semicolon", "<a>&amp</a>" },
        { "bare ampersand in an attribute", "<a b=\"x & y\"/>" },
        { "unterminated hex reference", "<a>&#x" },
        { "hex reference without digits", "<a>&#x;</a>" },
        { "decimal reference without digits", "<a>&#;</a>" },
        { "reference to zero", "<a>&#0;</a>" },
        { "reference to a surrogate", "<a>&#xD800;</a>" },
        { "reference above U+10FFFF", "<a b=\"&#1114112;\"/>" },
        { "reference with too many digits", "<a>&#x000000041;</a>" },
        { "reference with a stray digit", "<a>&#12a;</a>" },
        { "nested one level too deep", nested (OrvanStateTextCheck::maxDepth + 1) },
        { "thirty thousand open elements", repeated ("<a>", 30000) },
        { "too many attributes", withAttributes (OrvanStateTextCheck::maxAttributesPerElement + 1) },
        { "unquoted attribute", "<a b=1/>" },
        { "attribute without value", "<a b/>" },
        { "angle bracket in an attribute", "<a b=\"<c>\"/>" },
        { "unterminated attribute", "<a b=\"1/>" },
        { "unterminated tag", "<a" },
        { "gap before the tag name", "< a/>" },
        { "unterminated comment", "<a><!-- x</a>" },
        { "unterminated character data", "<a><![CDATA[x</a>" },
        { "close tag without open", "<a/></a>" },
        { "unterminated close tag", "<a></a" },
    };
    for (auto& c : cases)
        EXPECT_FALSE (isAcceptable (c.text)) << c.what;
}
