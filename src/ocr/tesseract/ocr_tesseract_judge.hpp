#pragma once

// Judging readings of runs of narrow glyphs: whether the whole-page read
// of a run looks misread, and whether a stretched reading reads it as
// half-width katakana. Linux only.

#include "ocr/tesseract/ocr_tesseract_runs.hpp"

#include <optional>
#include <vector>

namespace tolvane {

// Whether the symbol starts in one of the runs: the box of a run's last
// glyph, read stretched, now and then reaches well past it (ｱ of ｽｺｱ
// before a blank), and its middle with it.
bool starts_in_run(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs);

// Whether the stretched runs (columns of the cut-out at `left`) read as
// katakana, all of them: other text stretched reads as something else
// (a ル as リレ, a kanji as two), and that the recogniser's confidence does
// not tell, as sure of misread narrow glyphs as of the stretched ones.
bool reads_as_katakana(const ReadLine& line, int left, const std::vector<NarrowRun>& runs);

// Whether a stretched reading reads one kana for each glyph of every run,
// its marks read with their kana or on their own: misread, the runs' kana
// come as two for one or are lost.
bool reads_kana_per_glyph(const ReadLine& line, int left, const std::vector<NarrowRun>& runs);

// Whether what the recogniser made of columns [first, last) of the band
// looks like misread half-width katakana. The parts of ideographs (門 of 開,
// 川) are narrow too, and an ideograph read surely reaching into the run
// tells that (one read unsurely may be a misread kana: ﾀｲ as 2人). Latin
// words and numbers are narrow too, and read well as they are; but so are
// half-width runs misread as them (ﾁｪｯｸ as 92, ﾓﾝｽﾀｰ as ty29-), so such a
// run is read again, and taken only if read surely as katakana. Read unsurely,
// mostly dropped, or as kana mixed with letters or digits (ﾃﾞｰﾀ as ﾃﾞｰ9),
// a run is worth a second look; so is a run read as signs only (ﾃﾞｰﾀ as
// -?). A run read surely as katakana may be read wrong all the same
// (ｺﾝﾃｨﾆｭｰ as ｺﾂﾃｲﾆｭｰ), or be right: full-width kana have narrow strokes
// too, and kana and digits may stand side by side (ベル25 in a proportional
// font, whose digits are narrow). It is read again, and the second reading
// has to be as sure. Hiragana read surely are left alone: they have no
// half-width forms (but one read before katakana in the run is kana
// misread: ｶｰﾄﾞ as かド, ﾁｪｯｸ as れッ).
constexpr float SURE_RUN_CONFIDENCE = 97;
// Half-width kana of small Mincho text, stretched, are often read right
// at 90 to 96 (ﾀｰﾝ as ターン at 94, first read as テッ). Where a second
// reading has to be as sure, one under 97 is taken all the same when it
// reads one kana for each glyph of the runs and is surer than the first
// reading, or the first reading was other than katakana (ﾌﾟﾚｲﾔｰ read surely
// as アルイ-), or there was none (a line the whole-page read left out,
// ﾚﾍﾞﾙｱｯﾌﾟ read stretched at 96): full-width kana read right but not
// surely, stretched, came back less sure (ファイル as ﾌｧﾃｲﾙﾙ), and kana read
// for narrow digits came as more kana than the run has glyphs (ド75% as
// ﾄﾞｱｧﾗﾗ).
constexpr float COUNTED_RUN_CONFIDENCE = 85;

// Whether the first reading of the runs holds something other than
// katakana, but no hiragana, which have no half-width forms, and no letters
// or digits read surely, each boxed over at most one and a half of the
// run's steps.
bool misread_as_other(const ReadLine& line, int left, const std::vector<NarrowRun>& runs);

// Sure: read surely, as kana or as letters and digits (`Letters`): a second
// reading is taken only if as sure.
enum class FirstReading { Fine, Misread, Sure, Letters };

// The left-hand parts of ideographs are narrow too (糸 of 終, 言 of 設), and
// a run of half-width kana before an ideograph reaches into it: ﾀｰﾝ終了
// makes a run of ﾀｰﾝ and the two halves of 終. An ideograph read surely at
// a run's end, or its start, is cut off it; the kana are what is left.
std::optional<NarrowRun> without_ideographs_at_ends(const ReadLine& line, int left, const NarrowRun& run);

// A run read stretched as katakana up to other text at its end: the narrow
// left-hand part of an ideograph (言 of 設: ｵﾌﾟｼｮﾝ設定 as オフ゛ション言定) or
// the narrow strokes of a hiragana (に: ﾒﾆｭｰに戻る as メニュー【ご戻る, or as
// メニュー(ニ戻る, its two parts read apart) were taken into the run, and
// stretched they read as something else. Letters and digits are no such
// text, nor do they follow it: the strokes of a full-width ル beside narrow
// digits read stretched as kana and a digit (レベル２５ as レベﾌﾚｼ5). The run
// up to the first other text, when `line` read so; `run` itself otherwise.
NarrowRun kana_before_other_text(const ReadLine& line, int left, const NarrowRun& run);

// The ideographs of `line` read surely inside `runs`.
std::vector<WidthSymbol> sure_ideographs_inside(const ReadLine& line, int left, const std::vector<NarrowRun>& runs);

// Whether a stretched reading reads kana where the first reading read
// `ideographs` inside the runs: a real ideograph, stretched, is read as one
// still or lost (ｰﾄﾞ中 of ダウンロード中…, the 中 within a run of the
// strokes of ード and the dots after it).
bool reads_kana_for(
    const ReadLine& again, const std::vector<WidthSymbol>& ideographs, int left, const std::vector<NarrowRun>& runs);

// How the whole-page read of `run` looks. `ideograph_height`: of the ink of the line's ideographs, 0 when it has
// none. Glyphs that advance by most of it are the full-width kana of a UI
// font, narrowed to fit more text in.
FirstReading judge_run(const ReadLine& line, int left, const NarrowRun& run, int ideograph_height);

// The least sure character read in the runs.
float weakest_in_runs(const ReadLine& line, int left, const std::vector<NarrowRun>& runs);

} // namespace tolvane
