#include "update/win32/chain_check_win32.hpp"

#include <cstddef>

namespace tolvane::win32 {

namespace {

using UniqueCertificate = ::tolvane::UniqueHandle<PCCERT_CONTEXT, CertFreeCertificateContext>;
using UniqueChainEngine = ::tolvane::UniqueHandle<HCERTCHAINENGINE, CertFreeCertificateChainEngine>;
using UniqueChain = ::tolvane::UniqueHandle<PCCERT_CHAIN_CONTEXT, CertFreeCertificateChain>;

} // namespace

Result<UniqueCertificateStore> make_root_store(RootList roots)
{
    UniqueCertificateStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store)
        return fail(last_os_error("CertOpenStore"));
    for (const auto& root : roots) {
        // A root the system cannot read is left out rather than failing
        // every download.
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
            CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    return store;
}

Result<void> check_server_chain(HINTERNET request, const std::wstring& host, HCERTSTORE roots)
{
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server)
        return fail(last_os_error("WinHttpQueryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT)"));
    UniqueCertificate certificate(server);

    // Windows builds the chain from our roots alone when they are the
    // engine's exclusive root store. Engines that do not take that setting
    // (Wine's) get them as extra certificates instead; the chain then ends
    // in a root the machine does not trust, which is allowed below only
    // when that root is one of ours.
    CERT_CHAIN_ENGINE_CONFIG config {};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE made_engine = nullptr;
    bool exclusive = true;
    if (!CertCreateCertificateChainEngine(&config, &made_engine)) {
        exclusive = false;
        config = {};
        config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
        config.cAdditionalStore = 1;
        config.rghAdditionalStore = &roots;
        if (!CertCreateCertificateChainEngine(&config, &made_engine))
            return fail(last_os_error("CertCreateCertificateChainEngine"));
    }
    UniqueChainEngine engine(made_engine);

    char server_authentication[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = { server_authentication };
    CERT_CHAIN_PARA parameters {};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT made_chain = nullptr;
    // The server's own store carries the intermediates it sent.
    if (!CertGetCertificateChain(engine.get(), certificate.get(), nullptr, certificate.get()->hCertStore, &parameters,
            0, nullptr, &made_chain))
        return fail(last_os_error("CertGetCertificateChain"));
    UniqueChain chain(made_chain);

    const DWORD tolerated = exclusive ? 0 : CERT_TRUST_IS_UNTRUSTED_ROOT;
    if ((chain.get()->TrustStatus.dwErrorStatus & ~(tolerated | CERT_TRUST_REVOCATION_STATUS_UNKNOWN)) != 0)
        return fail("server certificate: chain status " + std::to_string(chain.get()->TrustStatus.dwErrorStatus));

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // The name, dates and usage are still checked.
    ssl.fdwChecks = exclusive ? 0 : SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    std::wstring name = host;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status {};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return fail(last_os_error("CertVerifyCertificateChainPolicy"));
    if (status.dwError != 0)
        return fail(os_error("server certificate", status.dwError));
    // Either way the chain's last element must itself be one of ours.
    const CERT_SIMPLE_CHAIN* simple = chain.get()->cChain > 0 ? chain.get()->rgpChain[0] : nullptr;
    if (!simple || simple->cElement == 0)
        return fail("server certificate: empty chain");
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    UniqueCertificate found(
        CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr));
    if (!found)
        return fail("server certificate: the chain does not end in a trusted root");
    return {};
}

} // namespace tolvane::win32
