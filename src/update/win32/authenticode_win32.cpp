#include "update/win32/authenticode_win32.hpp"

#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"

// wincrypt.h and wintrust.h come before softpub.h, which uses them.
#include <wincrypt.h>
#include <wintrust.h>

#include <softpub.h>

namespace tolvane::win32 {

namespace {

// The verification state WinVerifyTrust keeps until it is told to close it.
class TrustState {
public:
    explicit TrustState(WINTRUST_DATA& data)
        : m_data(data)
    {
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;
    ~TrustState()
    {
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &m_data);
    }

private:
    WINTRUST_DATA& m_data;
};

std::string signer_common_name(PCCERT_CONTEXT certificate)
{
    DWORD length
        = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), nullptr, 0);
    if (length <= 1)
        return {};
    std::u16string name(length, u'\0');
    length = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
        reinterpret_cast<wchar_t*>(name.data()), length);
    name.resize(length > 0 ? length - 1 : 0);
    return utf8_from_utf16_replacing(name);
}

} // namespace

Result<void> verify_publisher_signature(HANDLE file, const std::wstring& path, std::string_view publisher)
{
    WINTRUST_FILE_INFO file_info {};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    file_info.hFile = file;

    WINTRUST_DATA data {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation lists would need the network at the moment of the update;
    // the chain itself is checked.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Revocation stays out (above), but Windows may still fetch a root it
    // has not yet downloaded: a machine whose store was never topped up
    // would otherwise refuse a valid installer.
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    TrustState state(data);
    if (status != ERROR_SUCCESS) {
        const auto code = static_cast<DWORD>(status);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        if (code == static_cast<DWORD>(TRUST_E_NOSIGNATURE))
            return fail(std::string("it carries no Authenticode signature (") + hex + ")");
        return fail("its Authenticode signature is not valid: " + system_message(code) + " (" + hex + ")");
    }

    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!certificate || !certificate->pCert)
        return fail("its signer could not be read");
    std::string name = signer_common_name(certificate->pCert);
    if (name != publisher)
        return fail("it is signed by \"" + name + "\", not by the publisher \"" + std::string(publisher) + "\"");
    return {};
}

} // namespace tolvane::win32
