// Window listing and screen capture on a live X display, stage by stage,
// beside named peers: a memcpy of the frame (the floor of any grab), a plain
// GetImage over the socket (what a capture without MIT-SHM pays), and a
// sequential round trip per window (what a lister without pipelining pays).
// Prints Google Benchmark's table, then a summary with the ratios the
// capture path is held to.
//
// Run it under a private display of the size to measure, with a window
// manager; the README gives the command.

#include "app/platform_services.hpp"
#include "image/base64.hpp"
#include "capture/capture_facility.hpp"
#include "image/data_url.hpp"
#include "image/lanczos3.hpp"
#include "image/png_encode.hpp"
#include "commands/command_bodies.hpp"
#include "config/application_config.hpp"
#include "screen_frames.hpp"
#include "shell/headless_shell.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tolvane::bench {
namespace {

// Shared by the window-owning child, the wait for the window manager and the round-trip peer. The
// names containing 50 in main and print_summary are literals and have to be changed along with it.
constexpr int WINDOW_COUNT = 50;

// Size of the root window in pixels. paint_desktop sets both, so it has to run before the
// benchmark names are built or a grab is made.
std::uint32_t g_width = 0;
std::uint32_t g_height = 0;

// Sends stderr to /dev/null while alive: the pipeline logs one line per
// scaled frame, thousands of times here.
class QuietStderr {
public:
    QuietStderr()
    {
        // Anything still buffered is written before descriptor 2 changes target. The destructor
        // flushes for the opposite reason, so text from the quiet period goes to /dev/null and not
        // to the restored stderr.
        std::fflush(stderr);
        m_saved = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved;
};

// Puts a screenshot-like picture on the root window as its background, so
// the grab and the encoder see desktop content rather than a black screen.
// The server keeps the background after this connection closes.
bool paint_desktop()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for
    // explicitly.
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    g_width = screen->width_in_pixels;
    g_height = screen->height_in_pixels;
    RgbaFrame picture = make_screen_frame(g_width, g_height);
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, static_cast<std::uint16_t>(g_width),
        static_cast<std::uint16_t>(g_height));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // Sends the picture in strips to keep each request small. At a width of 3840, 16 rows are
    // 245,760 bytes, which still fits the core protocol's limit of 262,140 bytes per request.
    constexpr std::uint32_t BAND = 16;
    std::vector<std::uint8_t> rows(std::size_t { g_width } * BAND * 4);
    for (std::uint32_t top = 0; top < g_height; top += BAND) {
        // The last strip may be shorter: at a height of 1080 it starts at row 1072 and has 8 rows.
        std::uint32_t count = std::min(BAND, g_height - top);
        for (std::size_t i = 0; i < std::size_t { g_width } * count; ++i) {
            const auto* rgba = &picture.pixels[(std::size_t { top } * g_width + i) * 4];
            // Reorders RGBA to blue, green, red and a padding byte, the memory order of a 32-bit
            // little-endian pixel with red in the high bits.
            rows[i * 4 + 0] = rgba[2];
            rows[i * 4 + 1] = rgba[1];
            rows[i * 4 + 2] = rgba[0];
            rows[i * 4 + 3] = 0;
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(g_width),
            static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(top), 0, screen->root_depth,
            static_cast<std::uint32_t>(g_width * count * 4), rows.data());
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // Setting the background does not repaint by itself; clearing does. Zero width and height mean
    // the area reaches to the window's edges.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // The server keeps the pixmap as long as the root window uses it as background, so the client
    // can give up its own id here.
    xcb_free_pixmap(c, pixmap);
    xcb_free_gc(c, gc);
    // A round trip used as a barrier. The reply arrives only after the server has handled the
    // requests before it, so the picture is in place before the connection closes and the first
    // grab is made.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// Another process owns the listed windows: a process never lists its own.
// Returns its pid once all windows are managed (or mapped, without a manager).
pid_t open_windows_elsewhere()
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    // paint_desktop has already closed its connection and the facility does not exist yet, so the
    // child inherits no X connection and opens its own.
    pid_t child = fork();
    if (child != 0) {
        // The parent must close its copy of the write end. Otherwise a child that died early would
        // never produce end of file and the read below would block forever.
        close(ready[1]);
        char byte = 0;
        // Blocks until the child sends its byte. End of file means it exited first, and a failed
        // fork ends here too, as no writer is left; both return -1.
        if (read(ready[0], &byte, 1) != 1)
            child = -1;
        close(ready[0]);
        return child;
    }
    close(ready[0]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Interns by name and waits for the reply. Passing 0 for only_if_exists creates a missing
    // atom, so the property names are valid even when no window manager has defined them.
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    const xcb_atom_t net_name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t net_pid = atom("_NET_WM_PID");
    const xcb_atom_t client_list = atom("_NET_CLIENT_LIST");
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    for (int i = 0; i < WINDOW_COUNT; ++i) {
        xcb_window_t window = xcb_generate_id(c);
        // Gives each window its own colour. The last one, i = 49, is 0xB38251; no channel
        // overflows into the next.
        std::uint32_t background = 0x202020u + static_cast<std::uint32_t>(i) * 0x030201u;
        // Ten windows per row, spaced 300 by 260 pixels for a size of 280 by 200, so they do not
        // overlap where they are placed. Window 49 is put at x 2740, y 1080.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(40 + (i % 10) * 300),
            static_cast<std::int16_t>(40 + (i / 10) * 260), 280, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        std::string title = "Bench window " + std::to_string(i + 1);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_name, utf8, 8,
            static_cast<std::uint32_t>(title.size()), title.data());
        // Format 32 with one element. The pid is the child's, taken after the fork, which is what
        // makes these windows foreign to the benchmark process.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // WM_CLASS holds two strings in one property: 12 bytes of instance name, a NUL and 11
        // bytes of class name make 24. The length is written out because strlen would stop at the
        // NUL in the middle.
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 24, "bench-window\0BenchWindow");
        xcb_map_window(c, window);
    }
    // xcb only queues requests until told otherwise, so the windows would not necessarily reach
    // the server without this.
    xcb_flush(c);
    // Managed when the manager's client list holds them all (or after a few
    // seconds without a manager).
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, client_list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        // The value length is in bytes and a window id takes 4, so 200 bytes are 50 windows. A
        // missing property has length 0 and counts as none.
        int count = reply ? xcb_get_property_value_length(reply) / 4 : 0;
        std::free(reply);
        if (count >= WINDOW_COUNT)
            break;
        usleep(25000);
    }
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1)
        _exit(1);
    // Keeps the child alive, since the server destroys its windows once the connection closes.
    // Draining events also stops them piling up. The loop ends when the connection fails; normally
    // main ends the process with a signal.
    while (auto* event = xcb_wait_for_event(c))
        std::free(event);
    // _exit skips the atexit handlers and static destructors inherited from the parent, which must
    // not run a second time in the copy.
    _exit(0);
}

// Shared by the benchmarks so that creating it is not timed. main assigns it after the fork, so
// the child has no copy of its state.
std::shared_ptr<CaptureFacility> g_facility;

// Times the listing together with its conversion to JSON text, not just the X traffic. A failed
// listing marks the benchmark as skipped with the error's message.
void list_windows_bench(benchmark::State& state)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        auto windows = g_facility->enumerate_top_level_windows();
        if (!windows) {
            state.SkipWithError(windows.error().message.c_str());
            return;
        }
        auto text = to_json_text(window_list_json(*windows));
        benchmark::DoNotOptimize(text.data());
        listed = windows->size();
    }
    state.counters["windows"] = static_cast<double>(listed);
    // The inverted rate turns windows per time into time per window, and the factor 1e-6 makes the
    // unit microseconds. With 50 windows in 2 ms the rate is 50e-6 / 0.002 = 0.025, and its
    // inverse is 40 us.
    state.counters["us_per_window"] = benchmark::Counter(static_cast<double>(listed) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Waits for each reply before sending the next request, so the cost is 50 full round trips. The
// focus query is used because it asks little of the server. The connection is opened outside the
// timed loop.
void round_trips_peer(benchmark::State& state)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < WINDOW_COUNT; ++i)
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

void memcpy_floor(benchmark::State& state)
{
    const std::size_t size = std::size_t { g_width } * g_height * 4;
    // Both buffers are written here, so their pages are already mapped when the loop starts; that
    // is what makes this the warm figure.
    std::vector<std::uint8_t> from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// What returning any new frame costs: a fresh frame-sized buffer filled from
// a warm one. On machines where first touches of fresh memory are expensive
// (virtual machines with shadow paging) this, not the warm memcpy, is the floor.
void memcpy_fresh_floor(benchmark::State& state)
{
    const std::size_t size = std::size_t { g_width } * g_height * 4;
    std::vector<std::uint8_t> from(size, 1);
    for (auto _ : state) {
        // The allocation, the zero fill and the release at the end of the iteration are all timed
        // on purpose, as they are part of handing out a new frame.
        RgbaFrame frame { g_width, g_height, std::vector<std::uint8_t>(size) };
        std::memcpy(frame.pixels.data(), from.data(), size);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::ClobberMemory();
    }
}

void grab_ours(benchmark::State& state)
{
    for (auto _ : state) {
        // Each iteration receives a new frame and drops it, so the closest comparison is
        // memcpy_fresh_floor and not the warm copy.
        auto frame = g_facility->capture_monitor_frame(0, 0, g_width, g_height);
        if (!frame) {
            state.SkipWithError(frame.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(frame->pixels.data());
    }
}

void grab_ours_socket(benchmark::State& state)
{
    // The facility already exists at this point, so the setting can take effect only if it is
    // looked up during a capture. It is removed afterwards so that later benchmarks grab in the
    // usual way.
    setenv("TOLVANE_X11_NO_SHM", "1", 1);
    grab_ours(state);
    unsetenv("TOLVANE_X11_NO_SHM");
}

// Fetches the raw image and frees it without converting pixels or building a RgbaFrame, so our
// grab does more work than this peer.
void grab_socket_peer(benchmark::State& state)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto _ : state) {
        auto* reply = xcb_get_image_reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, static_cast<std::uint16_t>(g_width),
                static_cast<std::uint16_t>(g_height), ~0u),
            nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    xcb_disconnect(c);
}

// Supplies one real grab as input for the stage benchmarks, which call it before their timed
// loops. A failed capture gives a 0x0 frame without pixels.
RgbaFrame grabbed_screen()
{
    auto frame = g_facility->capture_monitor_frame(0, 0, g_width, g_height);
    return frame ? std::move(*frame) : RgbaFrame {};
}

void normalize_stage(benchmark::State& state)
{
    const RgbaFrame frame = grabbed_screen();
    for (auto _ : state) {
        // The target is fixed at 1920x1080 whatever the size of the screen, so the later stages
        // work on the same pixel count on any display. No thread count is passed, so the
        // function's default applies.
        auto scaled = resample_lanczos3(frame, 1920, 1080);
        benchmark::DoNotOptimize(scaled.pixels.data());
    }
}

void png_stage(benchmark::State& state)
{
    // Grab and resize happen once, before the loop; only the encoder is timed.
    const RgbaFrame scaled = resample_lanczos3(grabbed_screen(), 1920, 1080);
    for (auto _ : state) {
        auto png = encode_png_rgba8(scaled);
        benchmark::DoNotOptimize(png->data());
    }
}

void base64_stage(benchmark::State& state)
{
    const auto png = *encode_png_rgba8(resample_lanczos3(grabbed_screen(), 1920, 1080));
    for (auto _ : state) {
        // Returns a new string on each iteration, so its allocation is included in the stage's
        // time.
        auto text = base64_encode(png);
        benchmark::DoNotOptimize(text.data());
    }
}

// encode_frame_as_data_url alone; the copy that feeds it is not timed.
void pipeline_stage(benchmark::State& state)
{
    const RgbaFrame frame = grabbed_screen();
    QuietStderr quiet;
    for (auto _ : state) {
        state.PauseTiming();
        RgbaFrame copy = frame;
        state.ResumeTiming();
        auto url = encode_frame_as_data_url(std::move(copy));
        benchmark::DoNotOptimize(url->data());
    }
}

// Grab and pipeline called back to back, nothing between them: what the
// command may cost at best.
void grab_then_pipeline(benchmark::State& state)
{
    QuietStderr quiet;
    for (auto _ : state) {
        auto frame = g_facility->capture_monitor_frame(0, 0, g_width, g_height);
        // The frame is moved, not copied, so the sum contains no extra pass over the pixels.
        auto url = encode_frame_as_data_url(std::move(*frame));
        benchmark::DoNotOptimize(url->data());
    }
}

// The command body exactly as a page's call runs it: monitors, grab,
// normalise, PNG, Base64, answer.
void capture_screen_command(benchmark::State& state)
{
    // Built once outside the loop; the cost of setting up the shell and its services does not
    // belong to a single command.
    auto shell = std::make_shared<HeadlessShell>(*build_application_config(), make_platform_services());
    QuietStderr quiet;
    for (auto _ : state) {
        std::size_t answer = 0;
        // The responder writes to a local of this iteration, and answer is read as soon as the
        // command returns. The measurement therefore relies on the command answering before it
        // returns; a later answer would count as a failure and write to a dead variable.
        Responder responder([&answer](bool resolved, std::string text) { answer = resolved ? text.size() : 0; });
        command_capture_screen(CommandInvocation { "capture_screen", Json::object(), shell, "", std::move(responder) });
        // A rejected call and a resolved one with empty text both leave 0 here and end the
        // benchmark with an error.
        if (answer == 0) {
            state.SkipWithError("capture_screen failed");
            return;
        }
    }
}

struct Figure {
    double milliseconds = 0;
    std::map<std::string, double> counters;
};

// Passes the runs on to the console table and keeps each benchmark's median for print_summary,
// under the name it was registered with.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            Figure figure { run.GetAdjustedRealTime(), {} };
            for (const auto& [name, counter] : run.counters)
                figure.counters[name] = counter.value;
            m_figures[run.run_name.function_name] = figure;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, Figure>& figures() const { return m_figures; }

private:
    std::map<std::string, Figure> m_figures;
};

void print_summary(const std::map<std::string, Figure>& f, const std::string& size)
{
    // A benchmark that did not run reads as 0.0. The lines below test for values above zero, which
    // also keeps the divisions away from a zero denominator.
    auto ms = [&](const std::string& name) {
        auto it = f.find(name);
        return it == f.end() ? 0.0 : it->second.milliseconds;
    };
    std::printf("\nSummary (medians, milliseconds; shared machine, see README)\n");
    // These names must match the ones registered in main character for character; a mismatch looks
    // the same as a benchmark that was filtered out.
    const double grab = ms("grab/" + size + "/ours-shm");
    const double warm = ms("memcpy/" + size + "/warm");
    const double fresh = ms("memcpy/" + size + "/into-fresh-frame");
    const double socket = ms("grab/" + size + "/peer-getimage-socket");
    const double pipeline = ms("pipeline/" + size + "/encode_frame_as_data_url");
    const double chained = ms("grab+pipeline/" + size + "/back-to-back");
    const double command = ms("capture_screen/" + size + "/command");
    // A filtered run prints only the lines whose figures it has.
    if (grab > 0 && warm > 0 && fresh > 0)
        std::printf("grab %s: %.2f ms = %.2fx a memcpy into a fresh frame (%.2f ms), %.2fx a warm memcpy (%.2f ms); "
                    "target <= 3x\n",
            size.c_str(), grab, grab / fresh, fresh, grab / warm, warm);
    if (grab > 0 && socket > 0)
        std::printf("peer: plain GetImage over the socket, no conversion: %.2f ms (ratio peer / ours %.2fx)\n", socket,
            socket / grab);
    if (pipeline > 0)
        std::printf("stages: normalise %.2f, png %.2f, base64 %.2f; encode_frame_as_data_url %.2f\n",
            ms("normalize/" + size + "-to-1920x1080"), ms("png/1920x1080"), ms("base64/1920x1080"), pipeline);
    // The ratio compares the command with grab and pipeline run in one loop. The sum of the
    // separately timed stages is printed beside it only as a cross-check.
    if (command > 0 && chained > 0)
        std::printf("capture_screen command %.2f ms vs grab + pipeline back to back %.2f ms = %.3fx (target <= 1.10x); "
                    "sum of the separate stages %.2f ms\n",
            command, chained, command / chained, grab + pipeline);
    auto it = f.find("list_windows/50-windows");
    if (it != f.end()) {
        // Counters are looked up with a fallback of 0, because a listing that failed sets none.
        auto counter
            = [&](const char* name) { return it->second.counters.count(name) ? it->second.counters.at(name) : 0.0; };
        std::printf("list_windows: %.0f windows in %.2f ms = %.1f us per window; peer: 50 sequential round trips "
                    "%.2f ms\n",
            counter("windows"), it->second.milliseconds, counter("us_per_window"), ms("round-trips/50-sequential"));
    }
}

// Settings common to the benchmarks. Real time matters here because much of a grab or a listing is
// spent waiting for the X server, which the CPU time of this process would not show.
void add(const std::string& name, void (*fn)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name.c_str(), fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

} // namespace
} // namespace tolvane::bench

int main(int argc, char** argv)
{
    using namespace tolvane::bench;
    if (!std::getenv("DISPLAY")) {
        std::fputs("capture_bench needs an X display (see the comment at the top of capture_bench.cpp)\n", stderr);
        return 1;
    }
    // Comes first because it sets the screen size used in the names below and in each grab.
    if (!paint_desktop()) {
        std::fputs("cannot open the X display\n", stderr);
        return 1;
    }
    // Must come before the facility is created, so that the fork does not duplicate it. The call
    // returns once the windows are ready to be listed.
    pid_t windows = open_windows_elsewhere();
    g_facility = tolvane::make_capture_facility();
    const std::string size = std::to_string(g_width) + "x" + std::to_string(g_height);

    add("list_windows/50-windows", list_windows_bench);
    add("round-trips/50-sequential", round_trips_peer);
    add("memcpy/" + size + "/warm", memcpy_floor);
    add("memcpy/" + size + "/into-fresh-frame", memcpy_fresh_floor);
    add("grab/" + size + "/ours-shm", grab_ours);
    add("grab/" + size + "/ours-socket", grab_ours_socket);
    add("grab/" + size + "/peer-getimage-socket", grab_socket_peer);
    add("normalize/" + size + "-to-1920x1080", normalize_stage);
    add("png/1920x1080", png_stage);
    add("base64/1920x1080", base64_stage);
    add("pipeline/" + size + "/encode_frame_as_data_url", pipeline_stage);
    add("grab+pipeline/" + size + "/back-to-back", grab_then_pipeline);
    add("capture_screen/" + size + "/command", capture_screen_command);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter.figures(), size);
    benchmark::Shutdown();
    // The check matters beyond tidiness: after a failure the value is -1, and kill with -1 would
    // signal every process this user may signal.
    if (windows > 0) {
        kill(windows, SIGTERM);
        // Collects the child's exit status, so it is gone before the benchmark itself returns.
        waitpid(windows, nullptr, 0);
    }
    return 0;
}
