#pragma once

// Voiced and semi-voiced marks and kana lookalikes in a stretched reading
// of half-width katakana, named by the marks' shapes. Linux only.

#include "ocr/tesseract/ocr_tesseract_runs.hpp"

#include <vector>

namespace tolvane {

// Stretched, a voiced mark and a semi-voiced one are now and then read one
// for the other (ｵﾌﾟｼｮﾝ as ｵﾌﾞｼｮﾝ, ﾚﾍﾞﾙ of a Gothic font as ﾚﾍﾟﾙ); the shape
// of the mark among the runs' cells tells them apart. A mark read as two
// strokes is named a ring only when it encloses blank, or is a ring the
// threshold opened whose inner rows are hollow and stand over each other
// (two strokes that touch step aside, and a blot has no hollow): other
// small rings the threshold opened are read right as often as not. The
// cut-out's origin is (`left`, `cut_top`) in the band.
void name_marks_by_shape(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs);

// A voiced or semi-voiced mark read as a symbol of its own.
bool is_lone_mark(const WidthSymbol& symbol);

// Stretched, a kana with a mark is now and then read twice, without its mark
// and with it (ｷｰﾎﾞｰﾄﾞ as キーホボード): two symbols read for the same kana
// cell, which a mark follows, the first the second's kana without its mark,
// are the second alone.
void drop_kana_read_twice(ReadLine& line, int left, const std::vector<NarrowRun>& runs);

// Stretched, a kana is now and then read without the mark after it
// (ﾀﾞﾝｼﾞｮﾝ as ﾀﾞﾝｼｮﾝ): a mark cell that no symbol is read for, after a kana
// that takes it, is that kana's mark: a semi-voiced one where it encloses
// blank and the kana takes one, else a voiced one (of small text a blot,
// neither ring nor strokes). A symbol is read for the cell under most of
// its box; where none is read for the kana's cell, the kana is the last
// symbol read for an earlier cell that reaches into it.
void add_lost_marks(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs);

// Stretched, the dots of a kana are now and then read as its mark (ｼｮｯﾌﾟ
// as ジョップ): a kana read with a mark is read without it where neither a
// mark cell nor ink that ends in the upper half of the line stands among the
// cells under its box after the first, or after the last of them.
void drop_marks_without_ink(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs);

// Stretched, a kana is now and then lost, the recogniser too unsure of it
// to keep it (ﾎﾞ of ﾎﾞｰﾅｽ, read stretched as ーナス, first read as ボーカ):
// a glyph cell that no symbol of `again` is read for, that the first
// reading `first` read surely as one katakana over no cell `again` reads,
// is read so.
// With `other_text`, the same for other text the run reached into, read
// stretched as nothing: a hiragana read very surely (に of ﾒﾆｭｰに; kana
// misread come as hiragana too, ﾒ as た), or an ideograph of narrow parts
// (済 of ﾁｪｯｸ済み, its 氵 three specks). A reading with these in a run is no
// reading of katakana, so this is for the reading taken.
void keep_kana_the_stretch_lost(
    ReadLine& again, const ReadLine& first, int left, const std::vector<NarrowRun>& runs, bool other_text);

// Stretched, ﾝ of some fonts reads as フ (ﾓﾝｽﾀｰ as ﾓﾌｽﾀｰ). フ's top is a
// stroke across its cell; ﾝ's top rows hold a dot and the end of a rising
// stroke, under `N_TOP_INK` of the cell's width. A フ with a mark after it
// stays: ﾝ takes none.
constexpr double N_TOP_INK = 0.6;
void name_n_by_shape(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs);

// Read stretched, the runs' kana come now and then as something else:
// - a kana as the kanji or hiragana drawn like it (ヘ as へ, ロ as 口, エ as
//   工, カ as 力), which no word of katakana holds;
// - a half-width voiced mark (ﾞ, ﾟ), standing apart from its kana, as a sign
//   of its own ("~", "”", "'", "°"): after a kana that takes it, it is the
//   mark; after a kana read with its mark already (ﾌﾟ as プ"), it is that
//   mark read twice, in the run or boxed inside the next symbol, where it
//   has no ink of its own (ｽﾃｰｼﾞ"選択, the " at the left edge of 選);
// - a voiced mark that ends a run as a dash (ｶｰﾄﾞ as カート-);
// - ﾎ of a Gothic font as 市, where the first reading `first` read no kana
//   surely over its cell.
void name_stretched_kana(ReadLine& line, const ReadLine& first, int left, const std::vector<NarrowRun>& runs);

} // namespace tolvane
