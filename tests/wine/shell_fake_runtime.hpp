#pragma once

// The stand-in loader's scripted runtime (see shell_fake_runtime.cpp).

#include "platform/win32/webview2_abi.hpp"

// The message-only window in the program that takes commands, and the
// WM_COPYDATA tag they carry.
inline constexpr wchar_t FAKE_COMMAND_WINDOW_CLASS[] = L"tolvane-fake-webview2";
inline constexpr ULONG_PTR FAKE_COMMAND_TAG = 0x7E57;

HRESULT create_fake_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
