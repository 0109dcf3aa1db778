#pragma once

// Runs of narrow glyphs set close together in a line: half-width katakana,
// found from the columns of ink, and the cut-out with them stretched to
// full width for a second reading. Linux only.

#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace tolvane {

// Columns [first, last) of a cut-out holding a run of narrow glyphs set
// close together.
struct NarrowRun {
    int first = 0, last = 0;
    std::size_t glyphs = 0; // cells that are not specks
    // Its cells of ink, left to right; `mark` for a voiced or semi-voiced
    // mark (ﾞ, ﾟ), which stands in the top of the line after its kana.
    struct Cell {
        int first = 0, last = 0;
        bool mark = false;
        bool stroke = false; // a speck as tall as most of the line
    };
    std::vector<Cell> cells;
    int height = 0; // of the line's ink
    int next = 0; // the first column of ink after it, or the cut-out's width
    double pitch = 0; // the mean step from one glyph's start to the next's
    bool parted = false; // part of a span of narrow cells that made no run whole
};

// The recogniser's Japanese model has seen half-width katakana rarely: it
// reads them as digits, signs or other kana. Stretched to about twice their
// width they are the full-width shapes it knows. A glyph is narrow at most this
// part of the line's height wide, and glyphs of a run stand at most this
// part of it apart.
constexpr double NARROW_GLYPH_WIDTH = 0.65;
constexpr double NARROW_GLYPH_GAP = 0.5;
constexpr double NARROW_GLYPH_STEP = 0.8;
constexpr double NARROW_GLYPH_SPECK = 0.2;
// A speck at least this part of the line's height tall is a thin stroke of
// a glyph (ﾙ, ﾊ), not a dot.
constexpr double THIN_STROKE_HEIGHT = 0.6;
// Thin strokes that end a span with nothing after them make a glyph when
// there are this many (ﾙ); one is as often the left stroke of the wide
// glyph that parted the span (失 of ﾐｯｼｮﾝ失敗).
constexpr std::ptrdiff_t STROKES_OF_LAST_GLYPH = 2;
// Specks closer than this part of the line's height to a cell are joined to it.
constexpr double SPECK_JOIN_GAP = 0.05;
// Pieces of ink at most this part of the line's height high, below the
// marks, less than `BROKEN_STROKE_GAP` of it apart, are one stroke the
// threshold broke (the long sound mark of a thin Mincho font).
constexpr double FLAT_STROKE_HEIGHT = 0.25;
constexpr double BROKEN_STROKE_GAP = 0.35;
// Two or three narrow cells are as often the strokes of full-width glyphs
// side by side (ル, い, バイ). Three (ｺｲﾝ) are read stretched only when the
// first reading looks misread, or came as letters and digits (ｺｲﾝ as "]",
// ｽｺｱ as 4J7), and taken only when read surely: taken as readily as longer
// runs, or read again when read surely as kana, full-width kana of outlined
// and small text came back half-width (ネｯﾄワーク).
constexpr std::size_t NARROW_RUN_GLYPHS = 4;
constexpr std::size_t SHORT_RUN_GLYPHS = 3;
// Each stretch reads some runs right that the other misreads (ｺﾝﾃｨﾆｭｰ of a
// Mincho font, stretched to twice its width, reads as ｺﾝﾃｨﾆﾃｭｰ): the runs
// are read at both, and the reading that reads a kana for each glyph, then
// the surest of its runs, is kept.
constexpr double HALF_WIDTH_STRETCHES[] = { 2, 1.7 };
// A voiced mark's ink starts and ends within these parts of the line's
// height from its top; a long sound mark (ｰ) stands lower. Stretched as wide
// as a kana, the mark reads as a sign of its own (ﾃﾞ as ﾃｰ); kept narrow
// against its kana, the two read as one (デ).
constexpr double VOICED_MARK_TOP = 0.15;
constexpr double VOICED_MARK_DEPTH = 0.4;
// Only the glyphs are stretched: full-width kana fill more of their em than
// half-width ones do of theirs, so the gaps between them keep their width,
// widened to at least this part of the line's height where the glyphs all
// but touch.
constexpr double STRETCHED_GAP = 0.1;

// A cell too narrow for a glyph of its own, unless it is a mark.
bool is_speck(const NarrowRun::Cell& cell, int height);

// Runs of three glyphs, and the parts of spans that made no run whole, are
// as often strokes of full-width glyphs (the two strokes of ル beside
// narrow digits in レベル２５): they are read stretched and taken as short
// runs are.
bool is_short(const NarrowRun& run);

// A run needs three kana besides its marks: the mark of a full-width グ is
// as narrow as a half-width one, and with it, グイ of small text made a run.
std::size_t marks_in(const std::vector<NarrowRun::Cell>& cells);

// The runs of narrow glyphs of a line's cut-out, whose rows [top, bottom)
// hold the line.
std::vector<NarrowRun> narrow_runs(PIX* cut, int top, int bottom);

// The cut-out with columns of the runs stretched, and how its columns map
// back.
UniquePix stretch_runs(PIX* cut, const std::vector<NarrowRun>& runs, double stretch, std::vector<Piece>& pieces);

// Whether the symbol stands in the run (columns of the cut-out at `left`).
bool in_run(const WidthSymbol& symbol, int left, const NarrowRun& run);

// ... in any of the runs.
bool in_run(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs);

// Cells [begin, end) of `run` as a run of their own, or nothing when too
// few glyphs are left.
std::optional<NarrowRun> part_of_run(const NarrowRun& run, std::size_t begin, std::size_t end, int next);

} // namespace tolvane
