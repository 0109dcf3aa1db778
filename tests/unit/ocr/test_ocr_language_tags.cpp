/*
 * Checks, from tables of tags, which Tesseract model a language tag selects and which tags count
 * as well-formed.
 */
#include "ocr/ocr_language_tags.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(OcrLanguageTags, TagsMapToTesseractModels)
{
    // Case is ignored, and Chinese is told apart by script or region: zh-Hans-HK follows its
    // script, zh-TW its region. No model can mean a malformed tag, such as ja_JP, or a well-formed
    // one without a model, such as xx.
    const struct {
        const char* tag;
        const char* model; // nullptr: none
    } cases[] = {
        { "ja", "jpn" },
        { "JA", "jpn" },
        { "ja-JP", "jpn" },
        { "ja-Jpan-JP", "jpn" },
        { "en", "eng" },
        { "en-us", "eng" },
        { "EN-GB", "eng" },
        { "de-CH", "deu" },
        { "zh", "chi_sim" },
        { "zh-CN", "chi_sim" },
        { "zh-Hans-HK", "chi_sim" },
        { "zh-TW", "chi_tra" },
        { "zh-hant", "chi_tra" },
        { "sr-Latn-RS", "srp_latn" },
        { "ko-KR", "kor" },
        { "xx", nullptr },
        { "", nullptr },
        { "ja_JP", nullptr },
        { "ja-", nullptr },
        { "-ja", nullptr },
        { "j", nullptr },
        { "日本語", nullptr },
        { "ja-toolongsubtag", nullptr },
        { "ja--JP", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto model = tesseract_language_for_tag(c.tag);
        if (c.model)
            EXPECT_EQ(model, std::optional<std::string>(c.model));
        else
            EXPECT_EQ(model, std::nullopt);
    }
}

TEST(OcrLanguageTags, WellFormedTags)
{
    for (const char* tag : { "ja", "en-US", "zh-Hant-TW", "es-419", "tlh" })
        EXPECT_TRUE(is_well_formed_language_tag(tag)) << tag;
    // The last tag has nine letters, one more than a BCP 47 subtag may have.
    for (const char* tag : { "", "ja_JP", "ja JP", "1a", "ja-JP-", "ja-日本", "abcdefghi" })
        EXPECT_FALSE(is_well_formed_language_tag(tag)) << tag;
}
