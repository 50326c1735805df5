/*
 * Checks the OrvanPageResources table: find maps a request path to a page-resource entry, and
 * withScriptFirst inserts a given script into a page's HTML ahead of the page's own scripts.
 */
#include "OrvanPageResources.h"

#include <gtest/gtest.h>

TEST (PageResources, ServesOnlyThePageFilesAtTheirExactPaths)
{
    struct Case
    {
        const char* path;
        const char* resource;   // null: not served
    };
    // Matching is exact and case-sensitive. "" and "/" both give the page; a trailing slash, a
    // missing leading slash, other files in a known folder, and preset files under any spelling
    // give null.
    const Case cases[] = {
        { "", "Orvandelium_dc_html" },
        { "/", "Orvandelium_dc_html" },
        { "/support.js", "support_js" },
        { "/assets/knob.png", "knob_png" },
        { "/vendor/react-dom.production.min.js", "reactdom_production_min_js" },
        { "/Support.js", nullptr },
        { "/assets/", nullptr },
        { "/assets/other.png", nullptr },
        { "/support.js/", nullptr },
        { "support.js", nullptr },
        { "/00 Init.broltpreset", nullptr },
        { "/_00_Init_broltpreset", nullptr },
        { "/presets/00 Init.broltpreset", nullptr },
    };
    for (const Case& c : cases)
    {
        const auto* e = OrvanPageResources::find (c.path);
        if (c.resource == nullptr)
            EXPECT_EQ (e, nullptr) << c.path;
        else if (e == nullptr)
            ADD_FAILURE() << c.path;
        else
            EXPECT_STREQ (e->resourceName, c.resource) << c.path;
    }
    // Walks the whole table from begin to end: it holds no preset resource.
    for (auto* e = OrvanPageResources::begin(); e != OrvanPageResources::end(); ++e)
        EXPECT_EQ (std::string (e->resourceName).find ("broltpreset"), std::string::npos);
}

TEST (PageResources, PutsTheScriptAheadOfThePagesOwn)
{
    struct Case
    {
        std::string page, expected;
    };
    // The script goes straight after the opening head tag, matched in any case and with
    // attributes, never after header. Without a head it goes after the html tag, and without
    // either at the very start.
    const Case cases[] = {
        { "<!doctype html><html><head><script>p()</script></head></html>",
          "<!doctype html><html><head><script>S</script><script>p()</script></head></html>" },
        { "<HTML lang=en><HEAD data-x=\"1\">x", "<HTML lang=en><HEAD data-x=\"1\"><script>S</script>x" },
        { "<html><header>h</header><head>", "<html><header>h</header><head><script>S</script>" },
        { "<html><body><script>p()</script>", "<html><script>S</script><body><script>p()</script>" },
        { "<script>p()</script>", "<script>S</script><script>p()</script>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ (OrvanPageResources::withScriptFirst (c.page.data(), c.page.size(), "S"), c.expected) << c.page;
}
