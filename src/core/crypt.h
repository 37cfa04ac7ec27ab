#pragma once
// g_crypt: UUIDs, the per-installation scrambling of texts that scripts keep in
// their settings, the RSA key of the login block, CRC-32 and SHA-256 as text.
// Lives on the logic thread (scripts and the game protocol); takes no lock.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <openssl/types.h>

class Crypt
{
public:
    using UUID = std::array<uint8_t, 16>;
    using Key = std::array<uint8_t, 8>;

    // The namespace scrambled texts are keyed with when the machine UUID is not used.
    // Changing it makes every text scrambled before unreadable.
    static constexpr UUID DefaultNamespace = {0xc4, 0xb1, 0xd2, 0xe8, 0x5f, 0x3a, 0x4e, 0x7b,
                                              0x9a, 0x61, 0x0d, 0x8e, 0x2f, 0x47, 0xb3, 0xc5};

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    std::string genUUID();
    bool setMachineUUID(std::string_view scrambled);
    std::string getMachineUUID();

    std::string encrypt(std::string_view text, bool useMachineUUID = true);
    std::string decrypt(std::string_view scrambled, bool useMachineUUID = true);

    void rsaSetPublicKey(const std::string& n, const std::string& e);
    void rsaSetPrivateKey(const std::string& p, const std::string& q, const std::string& d);
    int rsaGetSize() const;
    // Raw RSA on exactly rsaGetSize bytes, in place.
    bool rsaEncrypt(uint8_t* buffer, int size);
    bool rsaDecrypt(uint8_t* buffer, int size);

    std::string crc32(std::string_view text, bool upperCase);
    std::string sha256(std::string_view text);

    // Standard Base64 with "=" padding; decoding refuses anything malformed (missing
    // padding included) with an empty result.
    static std::string base64Encode(std::string_view bytes);
    static std::string base64Decode(std::string_view text);
    // Strict form of the decoder: false on malformed input.
    static bool base64Decode(std::string_view text, std::string& out);

    static UUID uuidV4();
    static UUID uuidV5(const UUID& ns, std::string_view name);
    static std::string uuidToString(const UUID& uuid);
    // "-" characters are skipped, the rest must be 32 hexadecimal digits.
    static bool parseUUID(std::string_view text, UUID& out);

    void setNamespace(const UUID& ns) { m_namespace = ns; }
    const UUID& getNamespace() const { return m_namespace; }

    // The installation facts the key is derived from: compact name, processor
    // name, operating-system name and per-user directory, joined.
    std::string keyName() const;
    // Replaces where keyName comes from (an empty function restores the default).
    void setKeyNameSource(std::function<std::string()> source) { m_keyNameSource = std::move(source); }

    Key deriveKey(bool useMachineUUID) const;

private:
    void rebuildKeys();

    UUID m_machineUUID{};
    UUID m_namespace = DefaultNamespace;
    std::function<std::string()> m_keyNameSource;

    BIGNUM* m_n = nullptr;
    BIGNUM* m_e = nullptr;
    BIGNUM* m_d = nullptr;
    BIGNUM* m_p = nullptr;
    BIGNUM* m_q = nullptr;
    EVP_PKEY* m_publicKey = nullptr;
    EVP_PKEY* m_privateKey = nullptr;
};

extern Crypt g_crypt;
