/*
 * Maps a language tag such as "pt-BR" to the name of a Tesseract model, here "por". The tag is
 * split at hyphens in lower case and checked for shape, then its first subtag is looked up in a
 * table. Later subtags change the result only for Chinese, Serbian and Uzbek, where they can
 * select a model for another script. An empty result means either a malformed tag or a language
 * not in the table; the separate shape check tells the two apart.
 */
#include "ocr/ocr_language_tags.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

// Both views refer to string literals in the table below, so a name returned by `lookup` stays
// valid for the whole run.
struct LanguageName {
    std::string_view tag; // primary language subtag
    std::string_view tesseract; // traineddata name
};

// ISO 639-1 codes (and the few three-letter ones pages use) of the languages
// Debian ships a tesseract-ocr-* package for. Sorted by tag.
constexpr LanguageName LANGUAGES[] = {
    { "af", "afr" },
    { "am", "amh" },
    { "ar", "ara" },
    { "as", "asm" },
    { "az", "aze" },
    { "be", "bel" },
    { "bg", "bul" },
    { "bn", "ben" },
    { "bo", "bod" },
    { "br", "bre" },
    { "bs", "bos" },
    { "ca", "cat" },
    { "co", "cos" },
    { "cs", "ces" },
    { "cy", "cym" },
    { "da", "dan" },
    { "de", "deu" },
    { "dv", "div" },
    { "dz", "dzo" },
    { "el", "ell" },
    { "en", "eng" },
    { "eo", "epo" },
    { "es", "spa" },
    { "et", "est" },
    { "eu", "eus" },
    { "fa", "fas" },
    { "fi", "fin" },
    { "fil", "fil" },
    { "fo", "fao" },
    { "fr", "fra" },
    { "fy", "fry" },
    { "ga", "gle" },
    { "gd", "gla" },
    { "gl", "glg" },
    { "gu", "guj" },
    { "he", "heb" },
    { "hi", "hin" },
    { "hr", "hrv" },
    { "ht", "hat" },
    { "hu", "hun" },
    { "hy", "hye" },
    { "id", "ind" },
    { "is", "isl" },
    { "it", "ita" },
    { "iu", "iku" },
    { "ja", "jpn" },
    { "jv", "jav" },
    { "ka", "kat" },
    { "kk", "kaz" },
    { "km", "khm" },
    { "kn", "kan" },
    { "ko", "kor" },
    { "ku", "kmr" },
    { "ky", "kir" },
    { "la", "lat" },
    { "lb", "ltz" },
    { "lo", "lao" },
    { "lt", "lit" },
    { "lv", "lav" },
    { "mi", "mri" },
    { "mk", "mkd" },
    { "ml", "mal" },
    { "mn", "mon" },
    { "mr", "mar" },
    { "ms", "msa" },
    { "mt", "mlt" },
    { "my", "mya" },
    { "nb", "nor" },
    { "ne", "nep" },
    { "nl", "nld" },
    { "no", "nor" },
    { "oc", "oci" },
    { "or", "ori" },
    { "pa", "pan" },
    { "pl", "pol" },
    { "ps", "pus" },
    { "pt", "por" },
    { "qu", "que" },
    { "ro", "ron" },
    { "ru", "rus" },
    { "sa", "san" },
    { "sd", "snd" },
    { "si", "sin" },
    { "sk", "slk" },
    { "sl", "slv" },
    { "sq", "sqi" },
    { "sr", "srp" },
    { "su", "sun" },
    { "sv", "swe" },
    { "sw", "swa" },
    { "syr", "syr" },
    { "ta", "tam" },
    { "te", "tel" },
    { "tg", "tgk" },
    { "th", "tha" },
    { "ti", "tir" },
    { "tl", "tgl" },
    { "to", "ton" },
    { "tr", "tur" },
    { "tt", "tat" },
    { "ug", "uig" },
    { "uk", "ukr" },
    { "ur", "urd" },
    { "uz", "uzb" },
    { "vi", "vie" },
    { "yi", "yid" },
    { "yo", "yor" },
    { "zh", "chi_sim" },
};

// The result has at least one element, even for an empty tag, so callers may use `front()` and
// `begin() + 1` unchecked. Stray hyphens show up as empty subtags: "en-" gives "en" and "".
std::vector<std::string> lower_subtags(std::string_view tag)
{
    std::vector<std::string> subtags(1);
    for (char c : tag) {
        if (c == '-')
            subtags.emplace_back();
        else
            subtags.back().push_back(ascii_lower(c));
    }
    return subtags;
}

// Compares exactly, so `primary` must already be in lower case. The scan is linear and does not
// depend on the table's order.
std::optional<std::string_view> lookup(std::string_view primary)
{
    for (const auto& language : LANGUAGES)
        if (language.tag == primary)
            return language.tesseract;
    return std::nullopt;
}

} // namespace

// Judges shape alone, not whether the language is known: "xx-1" passes. The first subtag needs 2
// to 8 letters, so "x-foo" fails, and "en_US" fails because the underscore stays inside it.
bool is_well_formed_language_tag(std::string_view tag)
{
    auto subtags = lower_subtags(tag);
    const std::string& primary = subtags.front();
    if (primary.size() < 2 || primary.size() > 8 || !std::all_of(primary.begin(), primary.end(), is_ascii_alpha))
        return false;
    // With a single subtag the range is empty and `all_of` is true, so "ja" passes. Empty subtags
    // from doubled or trailing hyphens are refused here.
    return std::all_of(subtags.begin() + 1, subtags.end(), [](const std::string& subtag) {
        return !subtag.empty() && subtag.size() <= 8 && std::all_of(subtag.begin(), subtag.end(), [](char c) {
            return is_ascii_alpha(c) || is_ascii_digit(c);
        });
    });
}

std::optional<std::string> tesseract_language_for_tag(std::string_view tag)
{
    if (!is_well_formed_language_tag(tag))
        return std::nullopt;
    auto subtags = lower_subtags(tag);
    auto name = lookup(subtags.front());
    if (!name)
        return std::nullopt;
    // Searches after the first subtag, at any position, so the language code itself is never taken
    // for a script or region. For Chinese an explicit script outranks the region: "zh-TW" gives
    // "chi_tra", while "zh-Hans-TW" stays "chi_sim".
    auto has = [&](std::string_view subtag) {
        return std::find(subtags.begin() + 1, subtags.end(), subtag) != subtags.end();
    };
    // Scripts Tesseract keeps in separate models. Chinese regions imply one
    // when the tag names no script.
    if (*name == "chi_sim" && (has("hant") || ((has("tw") || has("hk") || has("mo")) && !has("hans"))))
        return std::string("chi_tra");
    // Only an explicit script subtag switches the model: "sr-Latn-RS" gives "srp_latn", while
    // plain "sr" keeps "srp".
    if (*name == "srp" && has("latn"))
        return std::string("srp_latn");
    if (*name == "uzb" && has("cyrl"))
        return std::string("uzb_cyrl");
    // Remaining subtags are ignored, so "en-GB" and "en-US" both give "eng".
    return std::string(*name);
}

} // namespace tolvane
