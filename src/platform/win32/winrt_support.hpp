#pragma once

// What the Windows Runtime callers share: the text of a failed call, owned
// HSTRINGs, class factories, and waiting for an asynchronous operation.
// Windows builds only.

#include "core/result.hpp"
#include "platform/win32/win32_support.hpp"
#include "platform/win32/winrt_abi.hpp"

#include <objidl.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <new>
#include <string>
#include <string_view>

namespace tolvane::winrt {

using Microsoft::WRL::ComPtr;

// The text of a failed call: "<description> (0x8007000E)", or "0x8007000E"
// alone when there is no description. The description is the restricted one
// of the error information the failing call left on this thread, else its
// plain one, else the system's message for the code. Call it right after the
// failure: it takes that error information off the thread.
std::string os_error_text(HRESULT code);

// The same from given error information (null for none): only information
// about this very code counts.
std::string os_error_text(HRESULT code, abi::IRestrictedErrorInfo* info);

// The formatting half of os_error_text: trailing white space (blank, tab,
// line feed, vertical tab, form feed, carriage return) is dropped first.
std::string format_os_error_text(std::u16string_view description, HRESULT code);

// The empty string is the null HSTRING, so an empty string is also an empty owner.
using UniqueHString = UniqueHandle<HSTRING, WindowsDeleteString>;

Result<UniqueHString> make_hstring(std::u16string_view text);
std::u16string to_u16string(HSTRING text);

// QueryInterface into a ComPtr of one of our declared interfaces.
template <typename To, typename From> HRESULT query(From* from, ComPtr<To>& to)
{
    return from->QueryInterface(To::INTERFACE_ID, reinterpret_cast<void**>(to.ReleaseAndGetAddressOf()));
}

// RoGetActivationFactory for the class; when it answers that this thread has
// no COM, the process's multithreaded apartment is joined (for good) and the
// request repeated. Returns an owned reference.
Result<void*> get_activation_factory(const wchar_t* class_id, REFIID iid);

// Owns a pointer that came with a reference of its own (an out parameter, a
// factory, GetResults). mingw-w64's ComPtr::Attach adds another reference,
// unlike the SDK's, so it never takes such a pointer.
template <typename I> ComPtr<I> take_reference(I* counted)
{
    ComPtr<I> owned;
    *owned.ReleaseAndGetAddressOf() = counted;
    return owned;
}

// True when the object says it may be used from any thread.
bool is_agile(void* object);

// The factory of one runtime class for one of its factory interfaces. Agile
// factories are kept for the life of the process; the first thread to store
// one wins, without a lock.
template <typename Factory> class ActivationFactory {
public:
    explicit constexpr ActivationFactory(const wchar_t* class_id) noexcept
        : m_class_id(class_id)
    {
    }
    ActivationFactory(const ActivationFactory&) = delete;
    ActivationFactory& operator=(const ActivationFactory&) = delete;

    Result<ComPtr<Factory>> get()
    {
        ComPtr<Factory> factory;
        if (Factory* cached = m_cached.load(std::memory_order_acquire)) {
            factory = cached; // takes a reference of its own
            return factory;
        }
        auto fresh = TRY(get_activation_factory(m_class_id, Factory::INTERFACE_ID));
        factory = take_reference(static_cast<Factory*>(fresh));
        if (is_agile(factory.Get())) {
            Factory* expected = nullptr;
            if (m_cached.compare_exchange_strong(expected, factory.Get(), std::memory_order_acq_rel))
                factory->AddRef(); // the cache's own reference, never released
        }
        return factory;
    }

private:
    const wchar_t* m_class_id;
    std::atomic<Factory*> m_cached { nullptr };
};

// What an operation's GetResults hands over, owned: interface pointers come
// with a reference, plain values are copied.
template <typename T> struct OwnedResult {
    using Type = T;
    static Type adopt(T value) { return value; }
};
template <typename I> struct OwnedResult<I*> {
    using Type = ComPtr<I>;
    static Type adopt(I* value) { return take_reference(value); }
};

// The completion handler the waiting thread registers: it only sets the
// event the thread blocks on. Reference counted, agile (the operation may
// complete on any thread).
template <typename T> class CompletionSignal final : public abi::IAsyncOperationCompletedHandler<T> {
    using Handler = abi::IAsyncOperationCompletedHandler<T>;

public:
    explicit CompletionSignal(HANDLE event) noexcept
        : m_event(event)
    {
        this->table = &TABLE;
    }

private:
    static HRESULT STDMETHODCALLTYPE query_interface(Handler* self, REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        if (IsEqualGUID(iid, __uuidof(IUnknown)) || IsEqualGUID(iid, Handler::INTERFACE_ID)
            || IsEqualGUID(iid, __uuidof(IAgileObject))) {
            *out = self;
            self->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE add_ref(Handler* self)
    {
        return static_cast<CompletionSignal*>(self)->m_references.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    static ULONG STDMETHODCALLTYPE release(Handler* self)
    {
        auto* signal = static_cast<CompletionSignal*>(self);
        const ULONG left = signal->m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete signal;
        return left;
    }
    static HRESULT STDMETHODCALLTYPE invoke(Handler* self, abi::IAsyncOperation<T>*, abi::AsyncStatus)
    {
        SetEvent(static_cast<CompletionSignal*>(self)->m_event);
        return S_OK;
    }

    static constexpr abi::IAsyncOperationCompletedHandlerTable<T> TABLE {
        { &query_interface, &add_ref, &release },
        &invoke,
    };

    std::atomic<ULONG> m_references { 1 };
    HANDLE m_event; // owned by the waiting thread, which outlives the wait
};

// Blocks this thread until the operation has finished, then takes its
// results. No polling: a running operation gets a completion handler that
// sets an event. The error is the OsErrorText of the step that failed
// (status, handler, wait, or the operation's own outcome).
template <typename T> Result<typename OwnedResult<T>::Type> wait_for(abi::IAsyncOperation<T>* operation)
{
    ComPtr<abi::IAsyncInfo> info;
    if (HRESULT hr = query(operation, info); FAILED(hr))
        return fail(os_error_text(hr));
    abi::AsyncStatus status {};
    if (HRESULT hr = info->get_Status(&status); FAILED(hr))
        return fail(os_error_text(hr));
    if (status == abi::AsyncStatus::Started) {
        win32::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            return fail(os_error_text(HRESULT_FROM_WIN32(GetLastError())));
        auto* signal = new (std::nothrow) CompletionSignal<T>(event.get());
        if (!signal)
            return fail(os_error_text(E_OUTOFMEMORY));
        // An operation that finished meanwhile calls the handler at once.
        const HRESULT registered = operation->put_Completed(signal);
        signal->Release(); // the operation holds its own reference
        if (FAILED(registered))
            return fail(os_error_text(registered));
        if (WaitForSingleObject(event.get(), INFINITE) != WAIT_OBJECT_0)
            return fail(os_error_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    // A failed or cancelled operation answers with its error here.
    T results {};
    if (HRESULT hr = operation->GetResults(&results); FAILED(hr))
        return fail(os_error_text(hr));
    return OwnedResult<T>::adopt(results);
}

} // namespace tolvane::winrt
