/*
 * Pins down the exact output of Crypt: checksums, UUID and Base64 texts, the scrambled form of
 * stored texts, and RSA on raw blocks. Most scrambling tests go through makeCrypt, which supplies
 * a fixed installation text so that the derived key is the same on every machine, while
 * CryptInstallationTest takes the real facts from g_resources and g_platform. The RSA tests
 * generate keys with OpenSSL, pass the parts on as decimal text and check encryption against a
 * separate modular exponentiation. There the public key has to be set before the private one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "core/crypt.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "platform/platform.h"
#include "support/tempdir.h"

namespace {

// Compact name, processor, operating system and user directory joined without separators, in the
// order keyName() uses. The fixed key and scrambled text expected further down depend on every
// character of it.
const std::string kInstallation =
    "velmoraIntel(R) Test CPU @ 3.00GHzDebian GNU/Linux 12 (bookworm)/home/player/.local/share/velmora/";

// A Crypt whose installation facts are fixed, so that results are reproducible.
std::unique_ptr<Crypt> makeCrypt(std::shared_ptr<std::string> name = nullptr)
{
    auto crypt = std::make_unique<Crypt>();
    if (!name)
        name = std::make_shared<std::string>(kInstallation);
    // The lambda shares ownership of the string and reads it on each call. A test that keeps the
    // pointer can thus change the installation text after the Crypt has been made.
    crypt->setKeyNameSource([name] { return *name; });
    return crypt;
}

// The flag selects upper-case digits. The number is printed without padding, so the empty input,
// whose CRC is 0, gives "0" and not eight zeros.
TEST(Crypt, Crc32KnownAnswers)
{
    Crypt crypt;
    EXPECT_EQ(crypt.crc32("123456789", false), "cbf43926");
    EXPECT_EQ(crypt.crc32("123456789", true), "CBF43926");
    EXPECT_EQ(crypt.crc32("The quick brown fox jumps over the lazy dog", false), "414fa339");
    EXPECT_EQ(crypt.crc32("", false), "0");
    EXPECT_EQ(crypt.crc32("x31", false), "1685f0"); // no leading zeros
    // The length argument keeps the zero byte inside the string; a plain literal would end at it.
    // If crc32 stopped at the zero, "a\0b" would give the same result as "a", which the next line
    // rules out.
    EXPECT_EQ(crypt.crc32(std::string("a\0b", 3), false), crypt.crc32(std::string("a\0b", 3), false));
    EXPECT_NE(crypt.crc32(std::string("a\0b", 3), false), crypt.crc32("a", false));
}

TEST(Crypt, Sha256KnownAnswers)
{
    Crypt crypt;
    EXPECT_EQ(crypt.sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypt.sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One million bytes are exactly 15625 blocks of 64, so this covers long input and padding that
    // falls into a block of its own.
    EXPECT_EQ(crypt.sha256(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// 8-4-4-4-12 lower-case digits, version 4 and the RFC 4122 variant.
bool isVersion4Text(const std::string& text)
{
    // Comes first, because the index accesses below rely on all 36 characters being there.
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Groups of 8, 4, 4 and 4 digits, each followed by a dash, put the dashes at 8, 13, 18 and
        // 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Catches both mistakes at once: a dash among the digits and a digit where a dash belongs.
        if (dash != (c == '-'))
            return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    // Index 14 is the first digit of the third group and holds the version. Index 19 opens the
    // fourth group; its top two bits must be 10, which leaves 8, 9, a or b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(Crypt, UuidForms)
{
    Crypt crypt;
    const std::string a = crypt.genUUID();
    const std::string b = crypt.genUUID();
    EXPECT_TRUE(isVersion4Text(a)) << a;
    EXPECT_TRUE(isVersion4Text(b)) << b;
    // Checks the helper itself: this text is well formed but has a 5 at index 14, so it must be
    // refused.
    EXPECT_FALSE(isVersion4Text("2ed6657d-e927-568b-95e1-2665a8aea6a2"));
    EXPECT_NE(a, b);

    Crypt::UUID dns;
    // The DNS namespace of RFC 4122. A version 5 UUID depends only on the namespace and the name,
    // so the next line can expect an exact text, unlike for genUUID.
    ASSERT_TRUE(Crypt::parseUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8", dns));
    EXPECT_EQ(Crypt::uuidToString(Crypt::uuidV5(dns, "www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");

    Crypt::UUID parsed;
    // Parsing wants 32 hexadecimal digits in either case and does not care where dashes stand,
    // even at the ends. Braces, 31 or 33 digits and the letter z are refused.
    EXPECT_TRUE(Crypt::parseUUID("6BA7B8109DAD11D180B400C04FD430C8", parsed));
    EXPECT_EQ(parsed, dns);
    EXPECT_TRUE(Crypt::parseUUID("--6ba7b810-9dad-11d1-80b4-00c04fd430c8--", parsed));
    EXPECT_FALSE(Crypt::parseUUID("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", parsed));
    EXPECT_FALSE(Crypt::parseUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c", parsed));
    EXPECT_FALSE(Crypt::parseUUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8a", parsed));
    EXPECT_FALSE(Crypt::parseUUID("zba7b810-9dad-11d1-80b4-00c04fd430c8", parsed));
}

TEST(Crypt, Base64IsStrict)
{
    EXPECT_EQ(Crypt::base64Encode(""), "");
    EXPECT_EQ(Crypt::base64Encode("A"), "QQ==");
    EXPECT_EQ(Crypt::base64Encode("AB"), "QUI=");
    EXPECT_EQ(Crypt::base64Encode("ABC"), "QUJD");
    // The bits of fb ff split into 111110, 111111 and 1111 padded to 111100, that is 62, 63 and
    // 60, or "+", "/" and "8". This fixes the standard alphabet, and "-" and "_" are refused
    // below.
    EXPECT_EQ(Crypt::base64Encode("\xfb\xff"), "+/8=");

    std::string out;
    EXPECT_TRUE(Crypt::base64Decode("", out));
    EXPECT_TRUE(Crypt::base64Decode("QQ==", out));
    EXPECT_EQ(out, "A");
    EXPECT_TRUE(Crypt::base64Decode("QUI=", out));
    EXPECT_EQ(out, "AB");
    EXPECT_TRUE(Crypt::base64Decode("+/8=", out));
    EXPECT_EQ(out, "\xfb\xff");
    // Covers missing or misplaced padding, white space, the URL alphabet and two encoded texts in
    // a row.
    for (const char* bad : {"QQ", "QQ=", "QUI", "Q===", "====", "QQ=A", "Q=Q=", "QUJD\n", " QUJD", "QU JD", "QUJ-",
                            "QUJ_", "QQ==QQ==", "=QQQ"}) {
        EXPECT_FALSE(Crypt::base64Decode(bad, out)) << bad;
        // The string still holds two bytes from the last good decode when the loop starts, so a
        // failed decode has to clear it and not merely leave it alone.
        EXPECT_TRUE(out.empty()) << bad;
        // The one-argument form gives an empty string both for a failure and for empty input, so
        // callers who must tell them apart need the other form.
        EXPECT_EQ(Crypt::base64Decode(bad), "") << bad;
    }

    std::string bytes(1000, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The lengths cover each remainder by three, and so each amount of padding: 999 leaves 0, 1000
    // leaves 1 and 2 leaves 2.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 999u, 1000u}) {
        ASSERT_TRUE(Crypt::base64Decode(Crypt::base64Encode(bytes.substr(0, n)), out));
        EXPECT_EQ(out, bytes.substr(0, n));
    }
}

TEST(Crypt, DerivedKeyAndScrambledFormAreFixed)
{
    // Stored settings depend on these bytes: namespace, key order and CRC prefix.
    const auto crypt = makeCrypt();
    EXPECT_EQ(crypt->getNamespace(), Crypt::DefaultNamespace);
    const Crypt::Key key = crypt->deriveKey(false);
    const Crypt::Key expected = {0xb4, 0xe2, 0x65, 0x6a, 0x6e, 0x11, 0xc0, 0x0c};
    EXPECT_EQ(key, expected);
    // The 11 characters and the 4-byte CRC in front make 15 bytes, which Base64 turns into 20
    // characters without padding. If this text ever changes, settings scrambled earlier can no
    // longer be read.
    EXPECT_EQ(crypt->encrypt("secret text", false), "WPgMRH78h84BxgYhK5k5");
    EXPECT_EQ(crypt->decrypt("WPgMRH78h84BxgYhK5k5", false), "secret text");
}

TEST(Crypt, ScramblingRoundTripAndForeignKeys)
{
    auto name = std::make_shared<std::string>(kInstallation);
    const auto crypt = makeCrypt(name);
    // Ten bytes with a zero in the middle and 0xff at the end, so neither a C-string length nor a
    // text encoding may creep in.
    const std::string binary("pass\0word\xff", 10);
    for (bool machine : {false, true}) {
        for (const std::string& text : {std::string("hunter2"), std::string(), binary, std::string(5000, 'z')}) {
            const std::string scrambled = crypt->encrypt(text, machine);
            EXPECT_EQ(crypt->decrypt(scrambled, machine), text);
        }
    }
    // Even an empty text carries its CRC: 4 bytes become 8 Base64 characters.
    EXPECT_EQ(crypt->encrypt("", false).size(), 8u);

    const std::string scrambled = crypt->encrypt("account-data", true);
    // The flag used for encrypting must be used for decrypting too. A wrong key shows up as an
    // empty result, which looks the same as a scrambled empty text.
    EXPECT_EQ(crypt->decrypt(scrambled, false), "");
    // Another user directory is another installation.
    *name = kInstallation + "other/";
    EXPECT_EQ(crypt->decrypt(scrambled, true), "");
    *name = kInstallation;
    EXPECT_EQ(crypt->decrypt(scrambled, true), "account-data");

    // Another namespace is another installation as well; the default is restorable.
    const std::string plain = crypt->encrypt("x", false);
    crypt->setNamespace(Crypt::UUID{1, 2, 3});
    // The same Crypt object fails here and succeeds again once the default namespace is back, so
    // the key has to follow the current namespace.
    EXPECT_EQ(crypt->decrypt(plain, false), "");
    crypt->setNamespace(Crypt::DefaultNamespace);
    EXPECT_EQ(crypt->decrypt(plain, false), "x");
}

// The real installation facts: compact name, processor, operating system and the
// per-user directory (kept under a temporary XDG_DATA_HOME).
class CryptInstallationTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // Copied before setenv below, which may invalidate the pointer from getenv. The optional
        // stays empty if the variable was unset, which differs from being set to an empty text.
        if (const char* saved = std::getenv("XDG_DATA_HOME"))
            m_savedDataHome = saved;
        setenv("XDG_DATA_HOME", m_root.path().c_str(), 1);
        m_savedCompactName = g_resources.getCompactName();
    }
    // The environment and the compact name belong to the whole process, so both are put back for
    // the tests that follow. A variable that was not set before is removed, not left empty.
    void TearDown() override
    {
        g_resources.setCompactName(m_savedCompactName);
        if (m_savedDataHome)
            setenv("XDG_DATA_HOME", m_savedDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        VirtualFileSystemTest::TearDown();
    }

    std::optional<std::string> m_savedDataHome;
    std::string m_savedCompactName;
};

TEST_F(CryptInstallationTest, KeyComesFromTheInstallation)
{
    Crypt crypt;
    const std::string userDir = g_resources.getUserDir();
    ASSERT_FALSE(userDir.empty());
    // The order of the four parts belongs to the key: joining them differently would make texts
    // scrambled earlier unreadable.
    EXPECT_EQ(crypt.keyName(),
              g_resources.getCompactName() + g_platform.getCPUName() + g_platform.getOSName() + userDir);

    const std::string scrambled = crypt.encrypt("remember me", false);
    EXPECT_EQ(crypt.decrypt(scrambled, false), "remember me");
    // Another compact name is another per-user directory and another key.
    g_resources.setCompactName(m_savedCompactName + "-other");
    EXPECT_EQ(crypt.decrypt(scrambled, false), "");
    g_resources.setCompactName(m_savedCompactName);
    // Readable again with the same object, so the key follows the facts of the moment and is not
    // fixed at the first use.
    EXPECT_EQ(crypt.decrypt(scrambled, false), "remember me");
}

TEST(Crypt, DecryptRefusesMalformedInput)
{
    const auto crypt = makeCrypt();
    EXPECT_EQ(crypt->decrypt("not base64!", true), "");
    EXPECT_EQ(crypt->decrypt("", true), "");
    // Valid Base64, but the 3 decoded bytes are too few for the 4-byte CRC.
    EXPECT_EQ(crypt->decrypt(Crypt::base64Encode("abc"), true), "");
    const std::string good = crypt->encrypt("text", false);
    EXPECT_EQ(crypt->decrypt(good.substr(0, good.size() - 1), false), ""); // padding cut
    std::string flipped = Crypt::base64Decode(good);
    // Index 5 lies behind the four CRC bytes, so this damages the text part and leaves the stored
    // checksum as it was.
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    EXPECT_EQ(crypt->decrypt(Crypt::base64Encode(flipped), false), ""); // CRC mismatch
}

// The machine UUID stays the same between calls and is handed out in scrambled form, ready to be
// stored and passed back to setMachineUUID.
TEST(Crypt, MachineUuid)
{
    const auto crypt = makeCrypt();
    const std::string first = crypt->getMachineUUID();
    EXPECT_EQ(crypt->getMachineUUID(), first);
    // Read with the flag off: the machine key depends on this UUID, so the UUID's own stored form
    // must not need that key.
    const std::string uuidText = crypt->decrypt(first, false);
    EXPECT_EQ(uuidText.size(), 36u);

    // The machine UUID keys the "machine" scrambling: a restored UUID reads old texts.
    const std::string scrambled = crypt->encrypt("remembered", true);
    const auto other = makeCrypt();
    // The installation text is identical in both objects, so the failure comes from the machine
    // UUID alone.
    EXPECT_EQ(other->decrypt(scrambled, true), "");
    EXPECT_TRUE(other->setMachineUUID(first));
    EXPECT_EQ(other->getMachineUUID(), first);
    EXPECT_EQ(other->decrypt(scrambled, true), "remembered");

    EXPECT_FALSE(other->setMachineUUID(""));
    EXPECT_FALSE(other->setMachineUUID("garbage"));
    // With braces the decrypted text is 38 characters long and gets a plain false. The next case
    // has the right 36 characters but no UUID in them and throws, so callers must be ready for
    // both.
    EXPECT_FALSE(other->setMachineUUID(other->encrypt("{" + uuidText + "}", false)));
    EXPECT_THROW(other->setMachineUUID(other->encrypt(std::string(36, 'x'), false)), stdext::exception);
    // After each refusal, including the one that throws, the UUID accepted earlier is still in
    // force.
    EXPECT_EQ(other->getMachineUUID(), first);
}

// A fresh RSA key and its parts as decimal texts.
struct TestKey
{
    // Modulus, public exponent, private exponent and the two prime factors. generateKey fills them
    // by position, so the order here must match its initialiser.
    std::string n, e, d, p, q;
};

std::string paramText(EVP_PKEY* key, const char* name)
{
    // Starts as null so that OpenSSL allocates the number; this function then owns it and frees it
    // below.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return {};
    char* dec = BN_bn2dec(bn);
    std::string text(dec);
    // BN_bn2dec allocates its result with OpenSSL's allocator, so it has to be released this way,
    // after the text has been copied.
    OPENSSL_free(dec);
    BN_free(bn);
    return text;
}

TestKey generateKey(unsigned bits)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a key. The size must be set between the init call and the generation.
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)), 1);
    EXPECT_EQ(EVP_PKEY_keygen(ctx, &key), 1);
    TestKey k{paramText(key, OSSL_PKEY_PARAM_RSA_N), paramText(key, OSSL_PKEY_PARAM_RSA_E),
              paramText(key, OSSL_PKEY_PARAM_RSA_D), paramText(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
              paramText(key, OSSL_PKEY_PARAM_RSA_FACTOR2)};
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(ctx);
    return k;
}

// m^e mod n computed directly, to check the raw (unpadded) form.
std::vector<uint8_t> modExp(const std::vector<uint8_t>& m, const std::string& e, const std::string& n)
{
    BIGNUM *bm = BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr), *be = nullptr, *bn = nullptr;
    // BN_dec2bn allocates a number when the pointer is null, which is why both start that way.
    BN_dec2bn(&be, e.c_str());
    BN_dec2bn(&bn, n.c_str());
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(r, bm, be, bn, ctx);
    std::vector<uint8_t> out(m.size());
    // Pads with leading zeros to the size of the input. Without padding, a result with a zero top
    // byte would come out shorter and not compare equal to the full block.
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    for (BIGNUM* x : {bm, be, bn, r})
        BN_free(x);
    BN_CTX_free(ctx);
    return out;
}

TEST(CryptRsa, RawRoundTripWithGeneratedKey)
{
    const TestKey key = generateKey(1024);
    Crypt crypt;
    // Without a key the size is 0 and encryption is refused, even for a block of a plausible
    // length.
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    std::vector<uint8_t> block(128);
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), 128));

    crypt.rsaSetPublicKey(key.n, key.e);
    // 1024 bits are 128 bytes, the one block length accepted from here on.
    ASSERT_EQ(crypt.rsaGetSize(), 128);
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);

    RAND_bytes(block.data(), static_cast<int>(block.size()));
    block[0] = 0; // the login block starts with a zero byte, so it lies below the modulus
    const std::vector<uint8_t> original = block;
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), 128));
    // Encryption works in place, so the untouched copy is needed for the comparison. Equality with
    // m^e mod n proves that no padding is added.
    EXPECT_EQ(block, modExp(original, key.e, key.n));
    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), 128));
    EXPECT_EQ(block, original);

    // Only whole key-sized blocks.
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), 127));
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), 129));
    // A null block is refused even with the right length.
    EXPECT_FALSE(crypt.rsaEncrypt(nullptr, 128));
}

TEST(CryptRsa, KeyPartsFollowTheirRules)
{
    const TestKey key = generateKey(1024);
    Crypt crypt;
    // While parts are missing both must be valid.
    crypt.rsaSetPublicKey("not a number", key.e);
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(key.n, "-3");
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    // A private exponent before the public key is not taken.
    crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    crypt.rsaSetPublicKey(key.n, key.e);
    std::vector<uint8_t> plain(128, 0x11);
    // The zero top byte keeps the number below the modulus, as raw RSA requires.
    plain[0] = 0;
    std::vector<uint8_t> block = plain;
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), 128));
    // The earlier private parts were dropped, not kept for later, so the public key alone lets the
    // block be encrypted but not decrypted.
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), 128));

    // Without usable factors the plain private exponent still decrypts.
    crypt.rsaSetPrivateKey("x", "y", key.d);
    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), 128));
    EXPECT_EQ(block, plain);

    // A bad text later leaves the part it names unchanged.
    crypt.rsaSetPublicKey("12x", key.e);
    // The text "12x" is refused as a whole and not read as 12, so the 1024-bit modulus stays and
    // the size remains 128.
    EXPECT_EQ(crypt.rsaGetSize(), 128);

    // A 2048-bit key is 256 bytes.
    const TestKey big = generateKey(2048);
    // A complete new pair replaces the one in use, and the block size follows the new modulus:
    // 2048 / 8 = 256.
    crypt.rsaSetPublicKey(big.n, big.e);
    EXPECT_EQ(crypt.rsaGetSize(), 256);
}

} // namespace
