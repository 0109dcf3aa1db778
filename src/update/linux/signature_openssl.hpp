#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tolvane {

inline constexpr std::size_t ED25519_SIGNATURE_SIZE = 64;

// True when signature is a valid Ed25519 signature of message under
// public_key (RFC 8032, pure Ed25519).
bool verify_ed25519(const std::array<std::uint8_t, 32>& public_key, std::span<const std::uint8_t> message,
    std::span<const std::uint8_t> signature);

} // namespace tolvane
