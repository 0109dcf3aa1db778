#include "update/linux/signature_openssl.hpp"

#include <openssl/evp.h>

#include <memory>

namespace tolvane {

namespace {

struct OpenSslDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

} // namespace

bool verify_ed25519(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature)
{
    if (signature.size() != ED25519_SIGNATURE_SIZE)
        return false;
    std::unique_ptr<EVP_PKEY, OpenSslDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, OpenSslDeleter> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the whole message in one pass: no digest, no streaming.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    static const std::uint8_t EMPTY = 0;
    const std::uint8_t* data = message.empty() ? &EMPTY : message.data();
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

} // namespace tolvane
