/*
 * Tests verify_ed25519 with keys and signatures made at run time through OpenSSL, so nothing is
 * stored in the test. generate() makes a key pair, sign() turns a message into a 64-byte
 * signature, and the test case feeds the verifier matching combinations and ones that differ in a
 * single respect.
 */
#include "update/linux/signature_openssl.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

struct KeyPair {
    std::array<std::uint8_t, 32> public_key {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key { nullptr, &EVP_PKEY_free };
};

KeyPair generate()
{
    KeyPair pair;
    pair.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    // Goes in as the room available and comes back as the length written; a raw Ed25519 public key
    // fills the 32 bytes exactly.
    std::size_t size = pair.public_key.size();
    EVP_PKEY_get_raw_public_key(pair.key.get(), pair.public_key.data(), &size);
    return pair;
}

std::vector<std::uint8_t> sign(const KeyPair& pair, const std::vector<std::uint8_t>& message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest stays null and the message has to go through the
    // one-shot EVP_DigestSign.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pair.key.get());
    std::vector<std::uint8_t> signature(64);
    std::size_t size = signature.size();
    EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size());
    return signature;
}

} // namespace

TEST(SignatureOpenSsl, OnlyTheSignedBytesUnderThePublishersKeyPass)
{
    KeyPair publisher = generate();
    KeyPair stranger = generate();
    ASSERT_TRUE(publisher.key && stranger.key);
    std::vector<std::uint8_t> installer { '#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n' };
    std::vector<std::uint8_t> empty;
    auto good = sign(publisher, installer);
    auto tampered = installer;
    // One bit changes, 0x0A to 0x0B; the length stays the same.
    tampered.back() ^= 1;
    auto flipped = good;
    flipped[10] ^= 0x40;
    auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 1);

    EXPECT_TRUE(verify_ed25519(publisher.public_key, installer, good));
    EXPECT_TRUE(verify_ed25519(publisher.public_key, empty, sign(publisher, empty)));
    EXPECT_FALSE(verify_ed25519(publisher.public_key, tampered, good));
    EXPECT_FALSE(verify_ed25519(publisher.public_key, installer, flipped));
    EXPECT_FALSE(verify_ed25519(publisher.public_key, installer, truncated));
    EXPECT_FALSE(verify_ed25519(stranger.public_key, installer, good));
    // A valid signature over the right bytes, only by the other key.
    EXPECT_FALSE(verify_ed25519(publisher.public_key, installer, sign(stranger, installer)));
}
