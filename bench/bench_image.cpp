// The capture hot path, stage by stage, against named peers on the same
// frames: libvips' Lanczos-3 resize on one thread and libpng at level 1 with
// all filters. Prints Google Benchmark's table, then a summary with every
// median beside its peer and the ratio.

#include "image/base64.hpp"
#include "image/data_url.hpp"
#include "image/lanczos3.hpp"
#include "image/lanczos3_taps.hpp"
#include "image/normalize.hpp"
#include "image/png_encode.hpp"
#include "screen_frames.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

// Heap accounting for the peak-memory figure (C++ allocations only, which is
// all the pipeline makes).
namespace {
// Bytes currently held through operator new. These are atomics because allocations can come from
// several threads, for example when a resize runs with two.
std::atomic<std::size_t> g_live_bytes { 0 };
// Highest value g_live_bytes has reached since this was last set. report_peak_memory lowers it to
// the current level before measuring, so peaks left by the benchmarks do not count.
std::atomic<std::size_t> g_peak_bytes { 0 };

// Counts what malloc really handed out rather than what was asked for. counted_free knows only the
// pointer, so both sides must use malloc_usable_size or the live total would drift.
void* counted_alloc(std::size_t size)
{
    // malloc(0) may return null, which would be taken for exhaustion below, and operator new must
    // return a real pointer even for zero bytes.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    std::size_t live = g_live_bytes += malloc_usable_size(p);
    std::size_t peak = g_peak_bytes.load();
    // Raises the peak without losing a higher one from another thread. A failed exchange reloads
    // peak with the current value, so the loop ends when this thread has stored its figure or
    // someone else's is at least as high.
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) { }
    return p;
}

void counted_free(void* p) noexcept
{
    if (!p)
        return;
    // The size has to be read before free, as the block cannot be queried afterwards.
    g_live_bytes -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

// These replacements are global to the program. The new and delete forms belong together: a delete
// that skipped counted_free would leave its bytes in the live total for good.
void* operator new(std::size_t size)
{
    return counted_alloc(size);
}
void* operator new[](std::size_t size)
{
    return counted_alloc(size);
}
void operator delete(void* p) noexcept
{
    counted_free(p);
}
void operator delete[](void* p) noexcept
{
    counted_free(p);
}
// The sized forms ignore the size they are given, because the counter works in usable bytes, which
// can be more than the requested size.
void operator delete(void* p, std::size_t) noexcept
{
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    counted_free(p);
}

namespace tolvane::bench {
namespace {

struct Case {
    std::uint32_t width, height;
    std::string name;
};

// The position in this array is the index passed to prepared and to the benchmarks. Entry 0 also
// gets the portable resize and the memcpy floor in main, so reordering changes what is measured.
const Case CASES[] = {
    { 3840, 2160, "3840x2160" },
    { 2560, 1440, "2560x1440" },
    { 1366, 768, "1366x768" },
    { 1920, 1080, "1920x1080" },
};
constexpr int CASE_COUNT = sizeof(CASES) / sizeof(CASES[0]);

// Inputs for one case, computed once, so a stage can be timed alone on the output of the stage
// before it.
struct Prepared {
    RgbaFrame source;
    ImageSize target; // the size the pipeline produces
    bool scaled = false;
    RgbaFrame encoded; // the frame the PNG encoder receives
    std::vector<std::uint8_t> png;
    std::string url;
};

// Builds the inputs of a case on first use and returns the same object afterwards. Google
// Benchmark calls a benchmark function several times, to settle the iteration count and for the
// repetitions, so this work must not be redone or land in a timed loop. The reference stays valid
// while other cases are added, since std::map does not move its elements.
Prepared& prepared(int index)
{
    static std::map<int, Prepared> cache;
    auto found = cache.find(index);
    if (found != cache.end())
        return found->second;
    Prepared& p = cache[index];
    const Case& c = CASES[index];
    p.source = make_screen_frame(c.width, c.height);
    auto box = plan_normalized_size(c.width, c.height);
    // No box means the frame keeps its size: target is then the source size and encoded a plain
    // copy of the source.
    p.scaled = box.has_value();
    p.target = box ? fit_within_box(c.width, c.height, *box) : ImageSize { c.width, c.height };
    p.encoded = p.scaled ? resample_lanczos3(p.source, p.target.width, p.target.height) : p.source;
    p.png = encode_png_rgba8(p.encoded).value();
    // The URL is built from the PNG above, so the decoding benchmarks read exactly what the
    // encoding ones produce.
    p.url = std::string(PNG_DATA_URL_PREFIX) + base64_encode(p.png);
    return p;
}

// Keeps the pipeline's log line out of the benchmark output.
class QuietStderr {
public:
    QuietStderr()
        : m_saved(dup(2))
    {
        int null = open("/dev/null", O_WRONLY);
        // Descriptor 2 now has its own reference to /dev/null, so the descriptor from open can be
        // closed without undoing the redirection.
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr()
    {
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved;
};

// ---- peers ----

RgbaFrame vips_resize_frame(const RgbaFrame& source, std::uint32_t width, std::uint32_t height)
{
    // libvips uses the caller's pixels in place here, without a copy, so source must stay alive
    // until the output has been written. The 4 is the number of bands, RGBA.
    VipsImage* in = vips_image_new_from_memory(source.pixels.data(), source.pixels.size(),
        static_cast<int>(source.width), static_cast<int>(source.height), 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    // libvips takes scale factors, not a target size: 3840 to 1920 gives 0.5. The two axes are
    // computed separately because rounding the target to whole pixels can make them differ
    // slightly.
    double hscale = static_cast<double>(width) / source.width;
    double vscale = static_cast<double>(height) / source.height;
    if (vips_resize(in, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
        std::fprintf(stderr, "vips_resize: %s\n", vips_error_buffer());
        std::abort();
    }
    std::size_t size = 0;
    // libvips evaluates lazily, so the resampling is largely done by this call and not by
    // vips_resize. Dropping it would leave the benchmark timing little more than the setup.
    void* memory = vips_image_write_to_memory(out, &size);
    // The size is taken from the image libvips produced, not from the request, so the dimensions
    // always match the copied pixels.
    RgbaFrame result { static_cast<std::uint32_t>(out->Xsize), static_cast<std::uint32_t>(out->Ysize),
        std::vector<std::uint8_t>(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size) };
    // The buffer came from libvips' GLib allocator, hence g_free; the two images are reference
    // counted and released by unref.
    g_free(memory);
    g_object_unref(out);
    g_object_unref(in);
    return result;
}

// libpng's output callback, called repeatedly with pieces of the stream. The io pointer is the
// vector that libpng_encode registered with png_set_write_fn.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A null flush callback would make libpng fall back to its stdio flush, which treats the io
// pointer as a FILE*. Here that pointer is a vector.
void png_flush_nothing(png_structp) { }

std::vector<std::uint8_t> libpng_encode(const RgbaFrame& frame)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Row pointers into the caller's frame, so no pixels are copied. At 4 bytes per pixel and a
    // width of 1366, row 1 starts at byte 5464. The const_cast is there because libpng's row type
    // is not const, though writing only reads the rows.
    std::vector<png_bytep> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y)
        rows[y] = const_cast<png_bytep>(&frame.pixels[std::size_t { y } * frame.width * 4]);
    // libpng reports errors by longjmp to this point, so it must be set before the write calls
    // below. The first pass returns 0 and carries on.
    if (setjmp(png_jmpbuf(png))) {
        std::fputs("libpng failed\n", stderr);
        std::abort();
    }
    png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
    png_set_compression_level(png, 1);
    // With all filters allowed, libpng tries the candidates on each row and picks one, which costs
    // time and usually helps the size.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- benchmarks ----

void resize_ours(benchmark::State& state, int index, unsigned threads)
{
    Prepared& p = prepared(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample_lanczos3(p.source, p.target.width, p.target.height, threads));
}

void resize_portable(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    // Names the scalar row functions explicitly, so the portable path is measured even on a
    // processor where a faster one would be chosen.
    lanczos3::RowKernels scalar { lanczos3::vertical_row_scalar, lanczos3::horizontal_row_scalar };
    for (auto _ : state)
        benchmark::DoNotOptimize(lanczos3::resample_with(scalar, p.source, p.target.width, p.target.height, 1));
}

void resize_vips(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(vips_resize_frame(p.source, p.target.width, p.target.height));
}

void png_ours(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = encode_png_rgba8(p.encoded);
        // The size is kept for the counters below. It is the same on each iteration because the
        // input does not change.
        bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // Compressed size as a percentage of the RGBA bytes: 2,000,000 bytes from an 8,000,000 byte
    // frame gives 25.
    state.counters["of_raw_%"] = 100.0 * static_cast<double>(bytes) / static_cast<double>(p.encoded.pixels.size());
}

void png_libpng(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = libpng_encode(p.encoded);
        bytes = png.size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["of_raw_%"] = 100.0 * static_cast<double>(bytes) / static_cast<double>(p.encoded.pixels.size());
}

void base64_encode_bench(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    // The output buffer is sized once outside the loop, so only the encoding is timed and not an
    // allocation.
    std::string text(base64_encoded_size(p.png.size()), '\0');
    for (auto _ : state) {
        base64_encode_into(p.png, text.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.png.size()));
}

void base64_decode_bench(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    // A view into the cached URL past its prefix, so the decoder gets bare Base64 and nothing is
    // copied.
    std::string_view payload = std::string_view(p.url).substr(PNG_DATA_URL_PREFIX.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(base64_decode(payload));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void pipeline_ours(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    QuietStderr quiet;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made with the clock stopped; inside the timed part it would add a full frame
        // memcpy to our figure that the peer does not pay.
        RgbaFrame copy = p.source; // the pipeline consumes its frame
        state.ResumeTiming();
        benchmark::DoNotOptimize(encode_frame_as_data_url(std::move(copy)));
    }
}

// The peer ends at PNG bytes, whereas encode_frame_as_data_url also produces the Base64 text, so
// that extra work counts against our side of the ratio.
void pipeline_peer(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    for (auto _ : state) {
        if (p.scaled)
            benchmark::DoNotOptimize(libpng_encode(vips_resize_frame(p.source, p.target.width, p.target.height)));
        else
            benchmark::DoNotOptimize(libpng_encode(p.source));
    }
}

void decode_data_url_bench(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_png_data_url(p.url));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.url.size()));
}

void memcpy_floor(benchmark::State& state, int index)
{
    Prepared& p = prepared(index);
    std::vector<std::uint8_t> copy(p.source.pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), p.source.pixels.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
}

// ---- summary ----

struct Figure {
    double milliseconds = 0;
    std::map<std::string, double> counters;
    double bytes_per_second = 0;
};

// Prints the usual console table and also collects the medians that print_summary looks up after
// the run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With ReportAggregatesOnly a benchmark yields several aggregate rows, such as mean
            // and standard deviation; only the median is kept.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            Figure figure;
            figure.milliseconds = run.GetAdjustedRealTime(); // every benchmark reports milliseconds
            for (const auto& [name, counter] : run.counters)
                figure.counters[name] = counter.value;
            // function_name is the registered name without the suffixes Google Benchmark adds for
            // minimum time, repetitions and real time, so it equals the string given to add.
            m_figures[run.run_name.function_name] = figure;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, Figure>& figures() const { return m_figures; }

private:
    std::map<std::string, Figure> m_figures;
};

void print_summary(const std::map<std::string, Figure>& figures)
{
    // Returns null for a benchmark that did not run, for instance because of a filter on the
    // command line. The helpers below depend on that to leave out rows and notes.
    auto find = [&](const std::string& name) -> const Figure* {
        auto it = figures.find(name);
        return it == figures.end() ? nullptr : &it->second;
    };
    std::printf("\nSummary (medians, one thread unless noted; ratio = peer time / our time)\n");
    std::printf("%-10s %-34s %10s %10s %8s  %s\n", "frame", "stage", "ours ms", "peer ms", "ratio", "notes");
    for (const Case& c : CASES) {
        auto row = [&](const char* stage, const std::string& ours, const std::string& peer, const std::string& note) {
            const Figure* a = find(ours);
            if (!a)
                return;
            const Figure* b = peer.empty() ? nullptr : find(peer);
            // The ratio is peer time over ours, so 30 ms against 10 ms prints 3.00x. A missing
            // peer leaves its two columns blank but keeps the row.
            if (b)
                std::printf("%-10s %-34s %10.2f %10.2f %7.2fx  %s\n", c.name.c_str(), stage, a->milliseconds,
                    b->milliseconds, b->milliseconds / a->milliseconds, note.c_str());
            else
                std::printf(
                    "%-10s %-34s %10.2f %10s %8s  %s\n", c.name.c_str(), stage, a->milliseconds, "", "", note.c_str());
        };
        // Notes are built before row checks whether our figure exists, so this and rate must cope
        // with missing results themselves and return an empty string.
        auto png_note = [&]() {
            const Figure* a = find("png/" + c.name + "/ours");
            const Figure* b = find("png/" + c.name + "/libpng-1-allfilters");
            if (!a || !b)
                return std::string();
            char text[160];
            std::snprintf(text, sizeof text, "%.0f vs %.0f bytes (%.1f%% vs %.1f%% of raw, %.2fx libpng's size)",
                a->counters.at("bytes"), b->counters.at("bytes"), a->counters.at("of_raw_%"),
                b->counters.at("of_raw_%"), a->counters.at("bytes") / b->counters.at("bytes"));
            return std::string(text);
        };
        auto rate = [&](const std::string& name, double bytes) {
            const Figure* a = find(name);
            if (!a)
                return std::string();
            char text[64];
            // Milliseconds become seconds and the result is in decimal gigabytes: 8,000,000 bytes
            // in 4 ms is 2.00 GB/s.
            std::snprintf(text, sizeof text, "%.2f GB/s", bytes / (a->milliseconds / 1000.0) / 1e9);
            return std::string(text);
        };
        const std::string n = c.name;
        // The index comes from the element's address, which works only because the loop variable
        // is a reference into CASES.
        Prepared& p = prepared(static_cast<int>(&c - CASES));
        row("resize (vs vips lanczos3)", "resize/" + n + "/ours", "resize/" + n + "/vips-lanczos3", "");
        row("resize, 2 threads (vs vips, 1)", "resize/" + n + "/ours-2-threads", "resize/" + n + "/vips-lanczos3", "");
        row("resize, portable path (vs vips)", "resize/" + n + "/ours-portable", "resize/" + n + "/vips-lanczos3", "");
        row("png encode (vs libpng -1 all)", "png/" + n + "/ours", "png/" + n + "/libpng-1-allfilters", png_note());
        row("base64 encode", "base64-encode/" + n, "", rate("base64-encode/" + n, static_cast<double>(p.png.size())));
        row("base64 decode", "base64-decode/" + n, "",
            rate("base64-decode/" + n, static_cast<double>(p.url.size() - PNG_DATA_URL_PREFIX.size())));
        row("encode_frame_as_data_url (vs peer)", "pipeline/" + n + "/ours", "pipeline/" + n + "/vips+libpng",
            p.scaled ? "peer: vips resize + libpng" : "peer: libpng");
        row("decode_png_data_url", "decode-data-url/" + n, "",
            rate("decode-data-url/" + n, static_cast<double>(p.url.size())));
        row("memcpy of the frame (floor)", "memcpy/" + n, "", "");
    }
}

void report_peak_memory()
{
    RgbaFrame frame = make_screen_frame(3840, 2160);
    const std::size_t frame_bytes = frame.pixels.size();
    // The live total without the frame itself. Subtracting it from the peak cancels the cached
    // benchmark inputs, while the input frame still counts towards the printed figure.
    const std::size_t before = g_live_bytes.load() - frame_bytes;
    g_peak_bytes = g_live_bytes.load();
    std::size_t url_bytes = 0;
    {
        QuietStderr quiet;
        auto url = encode_frame_as_data_url(std::move(frame));
        url_bytes = url->size();
    }
    const double mb = 1e6;
    std::printf("\nPeak heap of one 3840x2160 frame through encode_frame_as_data_url: %.1f MB "
                "(the frame %.1f MB, the 1920x1080 result %.1f MB, data URL %.1f MB)\n",
        static_cast<double>(g_peak_bytes.load() - before) / mb, static_cast<double>(frame_bytes) / mb,
        1920.0 * 1080 * 4 / mb, static_cast<double>(url_bytes) / mb);
}

// Registers one benchmark with the shared settings. Real time is used so that work on a second
// thread shows as elapsed time. The names must match those print_summary builds, or the row
// silently disappears.
template <typename Fn, typename... Args> void add(const std::string& name, Fn fn, Args... args)
{
    benchmark::RegisterBenchmark(name.c_str(), fn, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

} // namespace
} // namespace tolvane::bench

int main(int argc, char** argv)
{
    using namespace tolvane::bench;
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    // One worker thread, to match the single-threaded figures it is compared with.
    vips_concurrency_set(1);
    // Turns off libvips' operation cache; otherwise a repeated resize of the same input could be
    // answered from an earlier result.
    vips_cache_set_max(0);

    for (int i = 0; i < CASE_COUNT; ++i) {
        const std::string n = CASES[i].name;
        // The 1920x1080 case gets no resize benchmarks, and print_summary drops its resize rows
        // because it finds no figures for them.
        if (CASES[i].width != 1920 || CASES[i].height != 1080) {
            add("resize/" + n + "/ours", resize_ours, i, 1u);
            add("resize/" + n + "/ours-2-threads", resize_ours, i, 2u);
            add("resize/" + n + "/vips-lanczos3", resize_vips, i);
            if (i == 0)
                add("resize/" + n + "/ours-portable", resize_portable, i);
        }
        add("png/" + n + "/ours", png_ours, i);
        add("png/" + n + "/libpng-1-allfilters", png_libpng, i);
        add("base64-encode/" + n, base64_encode_bench, i);
        add("base64-decode/" + n, base64_decode_bench, i);
        add("pipeline/" + n + "/ours", pipeline_ours, i);
        add("pipeline/" + n + "/vips+libpng", pipeline_peer, i);
        add("decode-data-url/" + n, decode_data_url_bench, i);
        if (i == 0)
            add("memcpy/" + n, memcpy_floor, i);
    }

    // Initialize removes the flags it knows from argv, and whatever is left is reported as an
    // error instead of being ignored.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter.figures());
    report_peak_memory();
    benchmark::Shutdown();
    vips_shutdown();
    return 0;
}
