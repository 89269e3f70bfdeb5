// AES-256-GCM and ChaCha20-Poly1305 on libgcrypt. A handle is wiped by a zero
// key and a reset before it is kept for the next call; closing one makes the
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

// Opened cipher handles of one algorithm and mode, kept for reuse: opening a
// handle allocates and sets up a context, which costs as much as sealing a
// short message. A handle is in use by one call at a time; it comes back with
// a zero key set and its state reset, so no key or key-stream state stays in
// a kept handle. Pools live as long as the process and hold no thread-local
// state.
class HandlePool {
 public:
  HandlePool(int algo, int mode) : algo_(algo), mode_(mode) {}

  gcry_cipher_hd_t take() {
    {
      const std::lock_guard lock(mutex_);
      if (count_ > 0) return slots_[--count_];
    }
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, algo_, mode_, 0) != 0) fault("cipher unavailable");
    return h;
  }

  void give(gcry_cipher_hd_t h) noexcept {
    static constexpr std::uint8_t kZeroKey[32] = {};
    if (gcry_cipher_setkey(h, kZeroKey, sizeof kZeroKey) == 0 && gcry_cipher_reset(h) == 0) {
      const std::lock_guard lock(mutex_);
      if (count_ < kSlots) {
        slots_[count_++] = h;
        return;
      }
    }
    gcry_cipher_close(h);  // the library wipes the key schedule
  }

 private:
  static constexpr std::size_t kSlots = 16;
  const int algo_, mode_;
  std::mutex mutex_;
  gcry_cipher_hd_t slots_[kSlots] = {};
  std::size_t count_ = 0;
};

// The pools are never destroyed: a call may still run while the process
// ends, and the cipher library needs no closing then.
HandlePool& chacha_pool() {
  static HandlePool* const pool = new HandlePool(GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305);
  return *pool;
}

HandlePool& gcm_pool() {
  static HandlePool* const pool = new HandlePool(GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM);
  return *pool;
}

// A handle from a pool, keyed and given its nonce and associated data; it
// goes back to the pool at the end of the call.
class AeadContext {
 public:
  AeadContext(HandlePool& pool, std::span<const std::uint8_t, 32> key,
              std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> aad)
      : pool_(pool) {
    init_library();
    h_ = pool.take();
    if (gcry_cipher_setkey(h_, key.data(), key.size()) != 0 ||
        gcry_cipher_setiv(h_, nonce.data(), nonce.size()) != 0 ||
        gcry_cipher_authenticate(h_, aad.data(), aad.size()) != 0) {
      pool.give(h_);
      h_ = nullptr;
      fault("cipher set-up failed");
    }
  }
  ~AeadContext() {
    if (h_) pool_.give(h_);
  }
  AeadContext(const AeadContext&) = delete;
  AeadContext& operator=(const AeadContext&) = delete;
  gcry_cipher_hd_t get() const noexcept { return h_; }

 private:
  HandlePool& pool_;
  gcry_cipher_hd_t h_ = nullptr;
};

}  // namespace

namespace {

// Decrypts sealed (ciphertext then tag) into out, which holds
// sealed.size() - kTagBytes bytes; false, with out wiped, when the tag does
// not verify.
bool open_into(HandlePool& pool, std::span<const std::uint8_t, 32> key,
               std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
  VNT_CHECK(sealed.size() >= kTagBytes && out.size() == sealed.size() - kTagBytes,
            "open buffer of the wrong size");
  const std::size_t n = out.size();
  AeadContext ctx(pool, key, nonce, aad);
  gcry_cipher_final(ctx.get());
  if (n > 0 && gcry_cipher_decrypt(ctx.get(), out.data(), n, sealed.data(), n) != 0) {
    secure_wipe(out.data(), n);
    fault("decryption failed");
  }
  if (gcry_cipher_checktag(ctx.get(), sealed.data() + n, kTagBytes) != 0) {
    secure_wipe(out.data(), n);
    return false;
  }
  return true;
}

// Writes ciphertext then tag into out, which holds plaintext.size() +
// kTagBytes bytes.
void seal_into(HandlePool& pool, std::span<const std::uint8_t, 32> key,
               std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> aad,
               std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  VNT_CHECK(out.size() == plaintext.size() + kTagBytes, "seal buffer of the wrong size");
  AeadContext ctx(pool, key, nonce, aad);
  gcry_cipher_final(ctx.get());
  if (!plaintext.empty() && gcry_cipher_encrypt(ctx.get(), out.data(), plaintext.size(),
                                                plaintext.data(), plaintext.size()) != 0) {
    fault("encryption failed");
  }
  if (gcry_cipher_gettag(ctx.get(), out.data() + plaintext.size(), kTagBytes) != 0)
    fault("tag failed");
}

std::optional<std::vector<std::uint8_t>> open_with(HandlePool& pool,
                                                   std::span<const std::uint8_t, 32> key,
                                                   std::span<const std::uint8_t, 12> nonce,
                                                   std::span<const std::uint8_t> aad,
                                                   std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kTagBytes) return std::nullopt;
  std::vector<std::uint8_t> plain(sealed.size() - kTagBytes);
  if (!open_into(pool, key, nonce, aad, sealed, plain)) return std::nullopt;
  return plain;
}

std::vector<std::uint8_t> seal_with(HandlePool& pool, std::span<const std::uint8_t, 32> key,
                                    std::span<const std::uint8_t, 12> nonce,
                                    std::span<const std::uint8_t> aad,
                                    std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out(plaintext.size() + kTagBytes);
  seal_into(pool, key, nonce, aad, plaintext, out);
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> aes256_gcm_open(std::span<const std::uint8_t, 32> key,
                                                         std::span<const std::uint8_t, 12> nonce,
                                                         std::span<const std::uint8_t> aad,
                                                         std::span<const std::uint8_t> sealed) {
  return open_with(gcm_pool(), key, nonce, aad, sealed);
}

std::vector<std::uint8_t> aes256_gcm_seal(std::span<const std::uint8_t, 32> key,
                                          std::span<const std::uint8_t, 12> nonce,
                                          std::span<const std::uint8_t> aad,
                                          std::span<const std::uint8_t> plaintext) {
  return seal_with(gcm_pool(), key, nonce, aad, plaintext);
}

std::vector<std::uint8_t> chacha20_poly1305_seal(std::span<const std::uint8_t, 32> key,
                                                 std::span<const std::uint8_t, 12> nonce,
                                                 std::span<const std::uint8_t> aad,
                                                 std::span<const std::uint8_t> plaintext) {
  return seal_with(chacha_pool(), key, nonce, aad, plaintext);
}

std::optional<std::vector<std::uint8_t>> chacha20_poly1305_open(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 12> nonce,
    std::span<const std::uint8_t> aad, std::span<const std::uint8_t> sealed) {
  return open_with(chacha_pool(), key, nonce, aad, sealed);
}

void chacha20_poly1305_seal_into(std::span<const std::uint8_t, 32> key,
                                 std::span<const std::uint8_t, 12> nonce,
                                 std::span<const std::uint8_t> aad,
                                 std::span<const std::uint8_t> plaintext,
                                 std::span<std::uint8_t> out) {
  seal_into(chacha_pool(), key, nonce, aad, plaintext, out);
}

bool chacha20_poly1305_open_into(std::span<const std::uint8_t, 32> key,
                                 std::span<const std::uint8_t, 12> nonce,
                                 std::span<const std::uint8_t> aad,
                                 std::span<const std::uint8_t> sealed,
                                 std::span<std::uint8_t> out) {
  return open_into(chacha_pool(), key, nonce, aad, sealed, out);
}

}  // namespace vntcore::aead
