/*
 * Checks a detached Ed25519 signature through OpenSSL's EVP interface. Every failure, whether a
 * wrong length, a failed allocation or a mismatch, comes back as the same false.
 */
#include "update/linux/signature_openssl.hpp"

#include "core/unique_handle.hpp"

#include <openssl/evp.h>

namespace tolvane {

namespace {

using UniqueKey = UniqueHandle<EVP_PKEY*, EVP_PKEY_free>;
using UniqueDigestContext = UniqueHandle<EVP_MD_CTX*, EVP_MD_CTX_free>;

} // namespace

bool verify_ed25519(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature)
{
    if (signature.size() != ED25519_SIGNATURE_SIZE)
        return false;
    const UniqueKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    const UniqueDigestContext context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the whole message in one pass: no digest, no streaming.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // An empty span may hold a null pointer, so a zero-length message is passed with a valid
    // address instead.
    static const std::uint8_t EMPTY = 0;
    const std::uint8_t* data = message.empty() ? &EMPTY : message.data();
    // OpenSSL can return 0 or a negative value on failure; only 1 counts as verified.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

} // namespace tolvane
