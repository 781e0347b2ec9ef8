/*
 * Checks how a language code is found and how its message catalog is opened. openCatalog gets a
 * locale directory and an optional code, and returns the path of the loaded file or nothing; its
 * effect is then seen through the _() lookups. The three languageFrom functions reduce the
 * system's different notations to a bare code such as "de", or to nothing when there is none.
 */
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "app/AppPaths.hpp"

namespace lumvara {

namespace {

// The catalogs the build put beside the executables.
const wxString BUILT_LOCALES = LUMVARA_BUILD_DIR "/locales";

class TranslationTest : public testing::Test {
  protected:
    // Translations are global to the process, so a catalog loaded by one test would otherwise
    // still translate the texts of the next.
    ~TranslationTest() override { wxTranslations::Set(nullptr); }
};

TEST_F(TranslationTest, ShippedCatalogsTranslateTheWindow) {
    for (const char* code : {"de", "fr", "es", "ja", "zh"}) {
        const auto loaded = openCatalog(BUILT_LOCALES, std::string(code));
        ASSERT_TRUE(loaded) << code;
        // The same file, whichever separators and drive the system writes.
        const wxString expected = BUILT_LOCALES + "/" + code + "/LC_MESSAGES/messages.mo";
        EXPECT_TRUE(wxFileName(*loaded).SameAs(wxFileName(expected))) << *loaded;
        EXPECT_NE(_("Quit App"), "Quit App") << code;
        // Blanks at the ends of a key stay where the window expects them.
        EXPECT_TRUE(_("Use Tarnwick dongle on ").EndsWith(" ")) << code;
    }
}

TEST_F(TranslationTest, WithoutACatalogTextsStayEnglish) {
    // An unknown code, English, no code at all and a missing directory all end alike: no path is
    // returned and the lookup yields its key.
    EXPECT_EQ(openCatalog(BUILT_LOCALES, std::string("xx")), std::nullopt);
    EXPECT_EQ(openCatalog(BUILT_LOCALES, std::string("en")), std::nullopt);
    EXPECT_EQ(_("Quit App"), "Quit App");
    EXPECT_EQ(openCatalog(BUILT_LOCALES, std::nullopt), std::nullopt);
    EXPECT_EQ(_("Quit App"), "Quit App");
    EXPECT_EQ(openCatalog("/nonexistent", std::string("de")), std::nullopt);
    EXPECT_EQ(_("Quit App"), "Quit App");
}

TEST(LanguageCodeTest, FromAppleLanguages) {
    // The first quoted entry decides, cut at its first hyphen: "zh-Hant-TW" gives "zh". An
    // unquoted or empty entry, or a list without entries, gives no code.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"(\n    \"en-US\",\n    \"de-DE\"\n)\n", "en"},
        {"(\n    \"zh-Hant-TW\"\n)\n", "zh"},
        {"(\n\"pt-BR\",\n)", "pt"},
        {"(\n    en-US,\n)\n", std::nullopt},
        {"(\n", std::nullopt},
        {"", std::nullopt},
        {"(\n    \"\"\n)", std::nullopt},
    };
    for (const auto& [output, code] : cases)
        EXPECT_EQ(languageFromAppleLanguages(output), code);
}

TEST(LanguageCodeTest, FromLocaleName) {
    // Territory, encoding and modifier are dropped, so "ja_JP.UTF-8@x" gives "ja". C and POSIX
    // name no language, with or without an encoding.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de_DE", "de"},     {"de_DE.UTF-8", "de"},     {"ja_JP.UTF-8@x", "ja"}, {"fr", "fr"},
        {"C", std::nullopt}, {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(languageFromLocaleName(name), code) << name;
}

TEST(LanguageCodeTest, FromWindowsLocaleName) {
    // In "-DE" nothing precedes the hyphen, so there is no code rather than an empty one.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de-DE", "de"},    {"zh-Hans-CN", "zh"},  {"ja", "ja"},
        {"", std::nullopt}, {"-DE", std::nullopt},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(languageFromWindowsLocaleName(name), code) << name;
}

}  // namespace

}  // namespace lumvara
