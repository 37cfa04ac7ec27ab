/*
 * Produces UUIDs, scrambled texts, Base64, raw RSA blocks and hash texts on top of OpenSSL,
 * libuuid and zlib. encrypt puts a CRC-32 before the text, XORs both with the key from deriveKey
 * and encodes the result as Base64; decrypt walks the same path backwards and uses the CRC to
 * detect a wrong key or damaged text. The RSA setters keep the numbers as members and rebuild both
 * EVP keys after each call. The public part must be set before the private one, because d is
 * dropped while n or e is missing.
 */
#include "core/crypt.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <uuid/uuid.h>
#include <zlib.h>

#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "platform/platform.h"

Crypt g_crypt;

namespace {

// Wipes the number as it frees it, since private key parts pass through this type too.
struct BnFree
{
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// A decimal number that takes the whole text, or empty.
BnPtr parseDecimal(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    BIGNUM* bn = nullptr;
    // BN_dec2bn allocates the number and returns how many digits it took, so "0123" gives 4. Any
    // other count than the text length is a failure, and what was allocated is freed.
    if (BN_dec2bn(&bn, text.c_str()) != static_cast<int>(text.size())) {
        BN_clear_free(bn);
        return nullptr;
    }
    return BnPtr(bn);
}

void replaceBn(BIGNUM*& field, BnPtr value)
{
    // The member owns its number: the old one is wiped and freed (null is accepted) before the new
    // one is taken over.
    BN_clear_free(field);
    field = value.release();
}

// An EVP key from the given parts; the private parts are left out when d is empty.
EVP_PKEY* buildKey(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d, const BIGNUM* p, const BIGNUM* q)
{
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bnCtx(BN_CTX_new(), BN_CTX_free);
    if (!builder || !bnCtx)
        return nullptr;
    bool ok = OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n) &&
              OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e);
    // Declared outside the block below because the builder stores pointers to pushed numbers and
    // reads them only in OSSL_PARAM_BLD_to_param; they must live until then.
    BnPtr dp, dq, qinv;
    if (ok && d) {
        ok = OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d);
        if (ok && p && q) {
            // The CRT parts follow from p, q and d; without an inverse the key stays
            // a plain (n, e, d) key.
            BnPtr p1(BN_dup(p)), q1(BN_dup(q));
            dp.reset(BN_new());
            dq.reset(BN_new());
            // The inverse of q modulo p, null when there is none, as with p equal to q. For p =
            // 11, q = 3, d = 7 the parts are dp = 7 mod 10 = 7, dq = 7 mod 2 = 1 and qinv = 4,
            // since 3 * 4 = 12 = 1 mod 11.
            qinv.reset(BN_mod_inverse(nullptr, q, p, bnCtx.get()));
            const bool crt = p1 && q1 && dp && dq && qinv && BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1) &&
                             !BN_is_zero(p1.get()) && !BN_is_zero(q1.get()) &&
                             BN_mod(dp.get(), d, p1.get(), bnCtx.get()) && BN_mod(dq.get(), d, q1.get(), bnCtx.get());
            if (crt) {
                ok = OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p) &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q) &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) &&
                     OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
            }
        }
    }
    if (!ok)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY* key = nullptr;
    // The key is returned with ownership: the caller has to release it with EVP_PKEY_free.
    if (EVP_PKEY_fromdata(ctx.get(), &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return key;
}

bool rawRsa(EVP_PKEY* key, bool encrypt, uint8_t* buffer, int size, int keySize)
{
    // Without padding the block is taken as one big number, so it must fill the modulus exactly. A
    // block whose value is not below the modulus is refused by OpenSSL later on, and that also
    // ends in false.
    if (!key || !buffer || size <= 0 || size != keySize)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx)
        return false;
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0)
        return false;
    // The result goes to a separate block first, so the caller's buffer is unchanged whenever this
    // returns false.
    std::string out(static_cast<size_t>(size), '\0');
    size_t outSize = out.size();
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    const int result = encrypt ? EVP_PKEY_encrypt(ctx.get(), outBytes, &outSize, buffer, static_cast<size_t>(size))
                               : EVP_PKEY_decrypt(ctx.get(), outBytes, &outSize, buffer, static_cast<size_t>(size));
    if (result <= 0 || outSize != static_cast<size_t>(size))
        return false;
    std::copy(out.begin(), out.end(), buffer);
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}

uint32_t crc32Of(std::string_view bytes)
{
    // An empty text gives 0, even when the view's data pointer is null.
    return static_cast<uint32_t>(
        ::crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string defaultKeyName();

} // namespace

Crypt::Crypt() = default;

Crypt::~Crypt()
{
    EVP_PKEY_free(m_publicKey);
    EVP_PKEY_free(m_privateKey);
    for (BIGNUM* bn : {m_n, m_e, m_d, m_p, m_q})
        BN_clear_free(bn);
}

Crypt::UUID Crypt::uuidV4()
{
    UUID uuid{};
    uuid_generate_random(uuid.data());
    return uuid;
}

Crypt::UUID Crypt::uuidV5(const UUID& ns, std::string_view name)
{
    UUID uuid{};
    uuid_generate_sha1(uuid.data(), ns.data(), name.data(), name.size());
    return uuid;
}

std::string Crypt::uuidToString(const UUID& uuid)
{
    // 36 characters plus the terminating zero that uuid_unparse_lower writes.
    char text[37];
    uuid_unparse_lower(uuid.data(), text);
    return std::string(text, 36);
}

bool Crypt::parseUUID(std::string_view text, UUID& out)
{
    UUID uuid{};
    size_t digits = 0;
    for (char c : text) {
        if (c == '-')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        // Checked before the write: a 33rd digit would land in uuid[16], past the end.
        if (digits >= 32)
            return false;
        // The first digit of a pair is the high half: "c4" stores 0xc0, then ORs in 4 to give
        // 0xc4.
        uuid[digits / 2] = static_cast<uint8_t>(uuid[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
        ++digits;
    }
    if (digits != 32)
        return false;
    // Written only after the whole text has passed, so a failed parse leaves the caller's value
    // alone.
    out = uuid;
    return true;
}

std::string Crypt::genUUID()
{
    return uuidToString(uuidV4());
}

std::string Crypt::getMachineUUID()
{
    // An all-zero UUID counts as not set, and the first request makes a random one. The returned
    // text has to go back through setMachineUUID on a later start, or texts keyed with this UUID
    // can no longer be read.
    if (std::all_of(m_machineUUID.begin(), m_machineUUID.end(), [](uint8_t b) { return b == 0; }))
        m_machineUUID = uuidV4();
    // Scrambled with the namespace, not with itself, so that it can be read back.
    return encrypt(uuidToString(m_machineUUID), false);
}

bool Crypt::setMachineUUID(std::string_view scrambled)
{
    if (scrambled.empty())
        return false;
    const std::string text = decrypt(scrambled, false);
    // Text that does not unscramble arrives here empty and gives false. Text that does unscramble
    // to 36 characters but is no UUID throws instead, so callers have to expect both; the present
    // UUID stays in either case.
    if (text.size() != 36)
        return false;
    UUID uuid;
    if (!parseUUID(text, uuid))
        throw stdext::exception(std::string("invalid machine UUID"));
    m_machineUUID = uuid;
    return true;
}

std::string Crypt::keyName() const
{
    return m_keyNameSource ? m_keyNameSource() : defaultKeyName();
}

Crypt::Key Crypt::deriveKey(bool useMachineUUID) const
{
    // The same UUID and key name give the same key each time. A change in any part of the key name
    // makes texts scrambled earlier unreadable.
    const UUID u = uuidV5(useMachineUUID ? m_machineUUID : m_namespace, keyName());
    Key key{};
    // Folds 16 bytes into 8 in reverse order: key[0] is u[7] ^ u[15] and key[7] is u[0] ^ u[8].
    // Stored texts depend on this order.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = u[7 - i] ^ u[15 - i];
    return key;
}

std::string Crypt::encrypt(std::string_view text, bool useMachineUUID)
{
    const uint32_t crc = crc32Of(text);
    std::string buffer;
    buffer.reserve(text.size() + 4);
    // The CRC goes first, low byte first: "abc" has 0x352441C2, stored as C2 41 24 35. With the
    // text that is 7 bytes, or 12 Base64 characters.
    for (int i = 0; i < 4; ++i)
        buffer += static_cast<char>((crc >> (8 * i)) & 0xFF);
    buffer.append(text);
    const Key key = deriveKey(useMachineUUID);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char>(static_cast<uint8_t>(buffer[i]) ^ key[i % key.size()]);
    return base64Encode(buffer);
}

std::string Crypt::decrypt(std::string_view scrambled, bool useMachineUUID)
{
    std::string bytes = base64Decode(scrambled);
    // Too short to hold the CRC; malformed Base64 also ends here, because it decodes to nothing.
    if (bytes.size() < 4)
        return {};
    const Key key = deriveKey(useMachineUUID);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ key[i % key.size()]);
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i)
        crc |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[static_cast<size_t>(i)])) << (8 * i);
    std::string payload = bytes.substr(4);
    // An empty result can mean a failed check or a scrambled empty text; callers cannot tell these
    // apart.
    if (crc != crc32Of(payload))
        return {};
    return payload;
}

std::string Crypt::base64Encode(std::string_view bytes)
{
    // Each started group of three bytes takes four characters, so 5 bytes give 8. EVP_EncodeBlock
    // also writes a zero after them, which falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty()) {
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
        out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
    return out;
}

bool Crypt::base64Decode(std::string_view text, std::string& out)
{
    out.clear();
    // The decoder below is lenient (white space, missing checks): the text is
    // checked here first: whole groups of four, the alphabet, "=" only at the end.
    if (text.size() % 4 != 0)
        return false;
    if (text.empty())
        return true;
    size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with('='))
        padding = 1;
    // An "=" before the counted padding fails the alphabet check, so "====" is refused.
    for (size_t i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Char(text[i]))
            return false;
    }
    std::string bytes(3 * (text.size() / 4), '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<size_t>(decoded) != bytes.size())
        return false;
    // EVP_DecodeBlock counts padding as zero bytes: "YQ==" decodes to 3 bytes, and dropping 2
    // leaves "a".
    bytes.resize(bytes.size() - padding);
    out = std::move(bytes);
    return true;
}

std::string Crypt::base64Decode(std::string_view text)
{
    std::string out;
    if (!base64Decode(text, out))
        return {};
    return out;
}

void Crypt::rsaSetPublicKey(const std::string& n, const std::string& e)
{
    BnPtr newN = parseDecimal(n);
    BnPtr newE = parseDecimal(e);
    // While a part is missing, both must come valid or nothing is set.
    if (!((m_n || newN) && (m_e || newE)))
        return;
    // Once both parts exist, each can be replaced alone; an invalid text then keeps the old
    // number.
    if (newN)
        replaceBn(m_n, std::move(newN));
    if (newE)
        replaceBn(m_e, std::move(newE));
    rebuildKeys();
}

void Crypt::rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d)
{
    BnPtr newP = parseDecimal(p);
    BnPtr newQ = parseDecimal(q);
    BnPtr newD = parseDecimal(d);
    if (newD && m_n && m_e)
        replaceBn(m_d, std::move(newD));
    // p and q are first accepted only as a pair, independently of d. Later one of them can be
    // replaced alone.
    if ((m_p || newP) && (m_q || newQ)) {
        if (newP)
            replaceBn(m_p, std::move(newP));
        if (newQ)
            replaceBn(m_q, std::move(newQ));
    }
    rebuildKeys();
}

void Crypt::rebuildKeys()
{
    // Both keys are dropped and nulled before the early return, so no key from older numbers stays
    // in use; rawRsa refuses a null key.
    EVP_PKEY_free(m_publicKey);
    EVP_PKEY_free(m_privateKey);
    m_publicKey = nullptr;
    m_privateKey = nullptr;
    if (!m_n || !m_e)
        return;
    m_publicKey = buildKey(m_n, m_e, nullptr, nullptr, nullptr);
    // p and q may still be null here; buildKey then makes a key from n, e and d alone.
    if (m_d)
        m_privateKey = buildKey(m_n, m_e, m_d, m_p, m_q);
}

int Crypt::rsaGetSize() const
{
    // A 1024-bit modulus gives 128. Without a modulus the size is 0, and rawRsa then refuses every
    // block.
    return m_n ? BN_num_bytes(m_n) : 0;
}

bool Crypt::rsaEncrypt(uint8_t* buffer, int size)
{
    return rawRsa(m_publicKey, true, buffer, size, rsaGetSize());
}

bool Crypt::rsaDecrypt(uint8_t* buffer, int size)
{
    return rawRsa(m_privateKey, false, buffer, size, rsaGetSize());
}

std::string Crypt::crc32(std::string_view text, bool upperCase)
{
    const uint32_t crc = crc32Of(text);
    // Leading zeros are not written: 0x0000ABCD becomes "abcd", and an empty text gives "0".
    return upperCase ? fmt::format("{:X}", crc) : fmt::format("{:x}", crc);
}

std::string Crypt::sha256(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result means the digest failed; an empty text still has a normal 64-digit hash.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return {};
    std::string hex;
    hex.reserve(64);
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

namespace {
// These facts stay the same on every start of one installation and differ between
// users (the per-user directory) and machines.
std::string defaultKeyName()
{
    // The parts are joined without separators, and their order is part of the key, so reordering
    // them would make stored texts unreadable.
    return g_resources.getCompactName() + g_platform.getCPUName() + g_platform.getOSName() + g_resources.getUserDir();
}
} // namespace
