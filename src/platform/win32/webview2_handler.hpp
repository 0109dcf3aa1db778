#pragma once

// The completion and event handlers WebView2 calls back: small COM objects
// (IUnknown plus one Invoke) around a C++ function.

#include "core/unique_handle.hpp"
#include "platform/win32/webview2_abi.hpp"

#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace tolvane::webview2 {

template <typename Method> struct InvokeSignature;
template <typename Interface, typename... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
    using Function = std::function<HRESULT(Args...)>;
    template <typename Base> struct Implementation : Base {
        Function function;
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function(args...); }
    };
};

// One handler object for Interface (any of the *Handler interfaces), which
// calls fn with Invoke's arguments. The runtime keeps its own reference for
// as long as it may call back; the object frees itself on the last Release.
template <typename Interface>
class Handler final : public InvokeSignature<decltype(&Interface::Invoke)>::template Implementation<Interface> {
public:
    using Function = typename InvokeSignature<decltype(&Interface::Invoke)>::Function;

    explicit Handler(Function fn) { this->function = std::move(fn); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    ~Handler() = default;
    std::atomic<ULONG> m_references { 1 };
};

// A new handler, owned by the returned pointer until the runtime takes its
// own reference.
template <typename Interface, typename Fn> Microsoft::WRL::ComPtr<Interface> make_handler(Fn&& fn)
{
    Interface* created = new Handler<Interface>(typename Handler<Interface>::Function(std::forward<Fn>(fn)));
    // mingw-w64's ComPtr adds a reference on construction and on Attach
    // (unlike the SDK's Attach): hand over the creation reference explicitly.
    Microsoft::WRL::ComPtr<Interface> handler(created);
    created->Release();
    return handler;
}

// A string the runtime allocated, freed with CoTaskMemFree; one never
// filled in reads as empty.
class RuntimeString {
public:
    LPWSTR* put() { return m_text.put(); }
    [[nodiscard]] const wchar_t* get() const { return m_text ? m_text.get() : L""; }

private:
    UniqueHandle<LPWSTR, CoTaskMemFree> m_text;
};

} // namespace tolvane::webview2
