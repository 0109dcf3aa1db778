#pragma once

// BCP-47 language tags as the pages send them ("ja", "en-US", "zh-Hant-TW"),
// mapped to the language names of Tesseract's traineddata files.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Letters and digits in hyphen-separated subtags of 1 to 8 characters, the
// first one 2 to 8 letters. Case does not matter.
bool is_well_formed_language_tag(std::string_view tag);

// "ja" -> "jpn", "en-GB" -> "eng", "zh-TW" -> "chi_tra", "sr-Latn" ->
// "srp_latn"; nullopt for a language Tesseract has no model for. The region
// only matters where it picks a script (Chinese).
std::optional<std::string> tesseract_language_for_tag(std::string_view tag);

} // namespace tolvane
