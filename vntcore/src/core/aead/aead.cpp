// AES-256-GCM and ChaCha20-Poly1305 on libgcrypt. Closing a handle makes the
// library wipe its key schedule and key-stream state.
#include "aead/aead.hpp"

#include <gcrypt.h>

#include <mutex>

#include "ffi_guard/fault.hpp"

namespace vntcore::aead {
namespace {

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      if (!gcry_check_version(GCRYPT_VERSION)) fault("cipher library too old");
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

// A cipher context keyed and given its nonce and associated data.
class AeadContext {
 public:
  AeadContext(int algo, int mode, std::span<const std::uint8_t, 32> key,
              std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> aad) {
    init_library();
    if (gcry_cipher_open(&h_, algo, mode, 0) != 0) {
      h_ = nullptr;
      fault("cipher unavailable");
    }
    if (gcry_cipher_setkey(h_, key.data(), key.size()) != 0 ||
        gcry_cipher_setiv(h_, nonce.data(), nonce.size()) != 0 ||
        gcry_cipher_authenticate(h_, aad.data(), aad.size()) != 0) {
      gcry_cipher_close(h_);
      h_ = nullptr;
      fault("cipher set-up failed");
    }
  }
  ~AeadContext() {
    if (h_) gcry_cipher_close(h_);  // the library wipes the key schedule
  }
  AeadContext(const AeadContext&) = delete;
  AeadContext& operator=(const AeadContext&) = delete;
  gcry_cipher_hd_t get() const noexcept { return h_; }

 private:
  gcry_cipher_hd_t h_ = nullptr;
};

}  // namespace

namespace {

std::optional<std::vector<std::uint8_t>> open_with(int algo, int mode,
                                                   std::span<const std::uint8_t, 32> key,
                                                   std::span<const std::uint8_t, 12> nonce,
                                                   std::span<const std::uint8_t> aad,
                                                   std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kTagBytes) return std::nullopt;
  const std::size_t n = sealed.size() - kTagBytes;
  AeadContext ctx(algo, mode, key, nonce, aad);
  std::vector<std::uint8_t> plain(n);
  gcry_cipher_final(ctx.get());
  if (n > 0 && gcry_cipher_decrypt(ctx.get(), plain.data(), n, sealed.data(), n) != 0) {
    secure_wipe(plain.data(), plain.size());
    fault("decryption failed");
  }
  if (gcry_cipher_checktag(ctx.get(), sealed.data() + n, kTagBytes) != 0) {
    secure_wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

std::vector<std::uint8_t> seal_with(int algo, int mode, std::span<const std::uint8_t, 32> key,
                                    std::span<const std::uint8_t, 12> nonce,
                                    std::span<const std::uint8_t> aad,
                                    std::span<const std::uint8_t> plaintext) {
  AeadContext ctx(algo, mode, key, nonce, aad);
  std::vector<std::uint8_t> out(plaintext.size() + kTagBytes);
  gcry_cipher_final(ctx.get());
  if (!plaintext.empty() && gcry_cipher_encrypt(ctx.get(), out.data(), plaintext.size(),
                                                plaintext.data(), plaintext.size()) != 0) {
    fault("encryption failed");
  }
  if (gcry_cipher_gettag(ctx.get(), out.data() + plaintext.size(), kTagBytes) != 0)
    fault("tag failed");
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> aes256_gcm_open(std::span<const std::uint8_t, 32> key,
                                                         std::span<const std::uint8_t, 12> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> sealed) {
  return open_with(GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, key, nonce, aad, sealed);
}

std::vector<std::uint8_t> aes256_gcm_seal(std::span<const std::uint8_t, 32> key,
                                          std::span<const std::uint8_t, 12> nonce,
                                          std::span<const std::uint8_t> aad,
                                          std::span<const std::uint8_t> plaintext) {
  return seal_with(GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, key, nonce, aad, plaintext);
}

std::vector<std::uint8_t> chacha20_poly1305_seal(std::span<const std::uint8_t, 32> key,
                                                 std::span<const std::uint8_t, 12> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> plaintext) {
  return seal_with(GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, key, nonce, aad, plaintext);
}

std::optional<std::vector<std::uint8_t>> chacha20_poly1305_open(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed) {
  return open_with(GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, key, nonce, aad, sealed);
}

}  // namespace vntcore::aead
