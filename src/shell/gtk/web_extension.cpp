// Loaded by WebKit into the program's web processes. It gives the hook of a
// window's top document a way to hand a large call to the program as bytes
// in memory both processes share, instead of a script message (whose string
// is converted several times on its way) or a request body (which WebKit
// copies through fresh buffers for every call).
//
// The hook takes the function from the global object and deletes it before
// any page script runs, so frames and page scripts never see it; the call
// itself is judged in the program exactly like one by any other route
// (token first, then the sending document's address).

#include "platform/posix/unique_fd.hpp"
#include "shell/shared_call.hpp"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tolvane;

WebKitWebExtension* g_extension = nullptr;

// A memory file mapped into this process, which a call's text is copied
// into and the program reads it from. Kept between calls: touching fresh
// memory costs far more than the copy (about 13 ms for 4 MB against 0.3 ms
// on a virtual machine). Scripts never see the mapping (memory outside the
// engine's own may not back a script's buffer).
struct SharedBuffer {
    UniqueFd fd;
    void* data = MAP_FAILED;
    std::size_t capacity = 0;

    SharedBuffer() = default;
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    ~SharedBuffer()
    {
        if (data != MAP_FAILED)
            munmap(data, capacity);
    }
};
using BufferRef = std::unique_ptr<SharedBuffer>;

// Buffers larger than this are dropped after their call, and at most this
// many are kept free.
constexpr std::size_t KEPT_CAPACITY = std::size_t { 32 } << 20;
constexpr std::size_t KEPT_BUFFERS = 2;
std::vector<BufferRef> g_free;

BufferRef new_buffer(std::size_t capacity)
{
    auto buffer = std::make_unique<SharedBuffer>();
    buffer->fd = UniqueFd { memfd_create("tolvane-call", MFD_CLOEXEC) };
    if (!buffer->fd || ftruncate(buffer->fd.get(), static_cast<off_t>(capacity)) != 0)
        return nullptr;
    buffer->data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->fd.get(), 0);
    if (buffer->data == MAP_FAILED)
        return nullptr;
    buffer->capacity = capacity;
    return buffer;
}

BufferRef take_buffer(std::size_t size)
{
    auto fits = std::find_if(g_free.begin(), g_free.end(), [&](const BufferRef& b) { return b->capacity >= size; });
    if (fits != g_free.end()) {
        BufferRef buffer = std::move(*fits);
        g_free.erase(fits);
        return buffer;
    }
    if (!g_free.empty())
        g_free.erase(g_free.begin());
    // Room to grow, so calls of about the same size find it again.
    return new_buffer(std::max<std::size_t>(size + size / 4, 1 << 20));
}

void give_back(BufferRef buffer)
{
    if (buffer->capacity <= KEPT_CAPACITY && g_free.size() < KEPT_BUFFERS)
        g_free.push_back(std::move(buffer));
}

struct PendingCall {
    JSCValue* done;
    BufferRef buffer;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingCall> call { static_cast<PendingCall*>(data) };
    g_autoptr(WebKitUserMessage) reply
        = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    const bool understood = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
        && g_strcmp0(webkit_user_message_get_name(reply), CALL_ANSWER_MESSAGE) == 0;
    // The program has read the call before it answered.
    give_back(std::move(call->buffer));
    // Without an answer the hook sends the call by another route.
    g_autoptr(JSCValue) ignored = understood
        ? jsc_value_function_call(call->done, G_TYPE_STRING, g_variant_get_string(parameters, nullptr), G_TYPE_NONE)
        : jsc_value_function_call(call->done, G_TYPE_NONE);
    g_object_unref(call->done);
}

// send(bytes, length, done) → whether the call went: the first length bytes
// of the Uint8Array bytes are the call's text (copied at once, so the script
// may reuse the array). done(answer text) follows, or done() when the
// program never answered.
gboolean send_call(JSCValue* bytes, double length, JSCValue* done, gpointer data)
{
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(data));
    if (!page || !jsc_value_is_typed_array(bytes) || !jsc_value_is_function(done)
        || jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8)
        return FALSE;
    gsize available = 0;
    const void* text = jsc_value_typed_array_get_data(bytes, &available);
    if (!(length >= 0) || length > static_cast<double>(available))
        return FALSE;
    const auto size = static_cast<std::size_t>(length);
    BufferRef buffer = take_buffer(size);
    if (!buffer)
        return FALSE;
    std::memcpy(buffer->data, text, size);
    g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
    if (g_unix_fd_list_append(fds, buffer->fd.get(), nullptr) < 0) {
        give_back(std::move(buffer));
        return FALSE;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        CALL_MESSAGE, g_variant_new_uint64(static_cast<std::uint64_t>(size)), fds);
    auto* call = new PendingCall { JSC_VALUE(g_object_ref(done)), std::move(buffer) };
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
    return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    // Only a window's top document gets a hook.
    if (!webkit_frame_is_main_frame(frame))
        return;
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) send = jsc_value_new_function(context, nullptr, G_CALLBACK(send_call),
        GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_BOOLEAN, 3, JSC_TYPE_VALUE, G_TYPE_DOUBLE,
        JSC_TYPE_VALUE);
    jsc_context_set_value(context, CALL_ROUTE_GLOBAL, send);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_extension = extension;
    g_signal_connect(
        webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
