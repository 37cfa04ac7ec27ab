#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "core/crypt.h"
#include "core/stdext/exception.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "netfixtures.h"

namespace {

using nettest::VersionScope;

std::string exceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(Messages, HeaderRoomFollowsClientVersion)
{
    const struct
    {
        uint16_t version;
        uint32_t header;
    } cases[] = {{1404, 8}, {1405, 7}, {860, 8}, {1500, 7}};
    for (const auto& c : cases) {
        VersionScope version(c.version);
        InputMessage in;
        OutputMessage out;
        EXPECT_EQ(in.getHeaderPos(), c.header) << c.version;
        EXPECT_EQ(in.getReadPos(), c.header) << c.version;
        EXPECT_EQ(out.getHeaderPos(), c.header) << c.version;
        EXPECT_EQ(out.getWritePos(), c.header) << c.version;
        EXPECT_EQ(in.getMessageSize(), 0u);
        EXPECT_EQ(out.getMessageSize(), 0u);
    }
}

TEST(InputMessage, ReadsLittleEndianAndChecksEveryRead)
{
    VersionScope version(1100);
    InputMessage in;
    in.setBuffer(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 15));
    EXPECT_EQ(in.peekU32(), 0x04030201u);
    EXPECT_EQ(in.peekU32(), 0x04030201u);
    EXPECT_EQ(in.getU32(), 0x04030201u);
    EXPECT_EQ(in.getU16(), 0x0605u);
    EXPECT_EQ(in.getU8(), 0x07u);
    EXPECT_EQ(in.peekU64(), 0x0f0e0d0c0b0a0908ull);
    EXPECT_FALSE(in.eof());

    // 8 unread bytes: 8 succeed and end the message; 9 throw and move nothing.
    const uint32_t before = in.getReadPos();
    EXPECT_EQ(exceptionText([&] { in.skipBytes(1); in.getU64(); }), "InputMessage eof reached");
    EXPECT_EQ(in.getReadPos(), before + 1);
    in.setReadPos(before);
    EXPECT_EQ(in.getU64(), 0x0f0e0d0c0b0a0908ull);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.getUnreadSize(), 0);
    EXPECT_EQ(exceptionText([&] { in.getU8(); }), "InputMessage eof reached");
    EXPECT_EQ(exceptionText([&] { in.peekU16(); }), "InputMessage eof reached");
    EXPECT_EQ(in.getReadPos(), before + 8);
}

TEST(InputMessage, Strings)
{
    VersionScope version(1100);
    InputMessage in;
    in.setBuffer(std::string("\x00\x00\x03\x00" "abc" "\x05\x00" "xy", 11));
    EXPECT_EQ(in.getString(), "");
    EXPECT_EQ(in.getReadSize(), 2);
    EXPECT_EQ(in.getString(), "abc");
    // The count is readable but the body is not: the position stays behind the count.
    const int before = in.getReadSize();
    EXPECT_EQ(exceptionText([&] { in.getString(); }), "InputMessage eof reached");
    EXPECT_EQ(in.getReadSize(), before + 2);
}

TEST(InputMessage, Doubles)
{
    VersionScope version(1100);
    const struct
    {
        uint8_t precision;
        uint32_t value;
        double expected;
    } cases[] = {
        {2, 2147483747u, 1.0},
        {2, 0u, -21474836.47},
        {0, 2147483647u + 5u, 5.0},
        {3, 2147483647u - 1500u, -1.5},
    };
    for (const auto& c : cases) {
        InputMessage in;
        std::string bytes(5, '\0');
        bytes[0] = static_cast<char>(c.precision);
        std::memcpy(bytes.data() + 1, &c.value, 4);
        in.setBuffer(bytes);
        EXPECT_DOUBLE_EQ(in.getDouble(), c.expected) << int(c.precision) << " " << c.value;
        EXPECT_TRUE(in.eof());
    }
}

TEST(InputMessage, SetBufferAndPeekBytes)
{
    VersionScope version(1100);
    InputMessage in;
    const std::string ten = "0123456789";
    in.setBuffer(ten);
    EXPECT_EQ(in.getReadSize(), 0);
    EXPECT_EQ(in.getUnreadSize(), 10);
    EXPECT_EQ(in.getBuffer(), ten);

    in.skipBytes(7);
    EXPECT_EQ(in.peekBytes(100), (std::vector<uint8_t>{'7', '8', '9'}));
    EXPECT_TRUE(in.peekBytes(-1).empty());
    EXPECT_TRUE(in.peekBytes(0).empty());
    EXPECT_EQ(in.getReadSize(), 7);

    // Too large for the room behind the header: refused, and the message is left empty.
    EXPECT_EQ(exceptionText([&] { in.setBuffer(std::string(InputMessage::BufferSize - 7, 'x')); }),
              "InputMessage max buffer size reached");
    EXPECT_EQ(in.getMessageSize(), 0u);
    in.setBuffer(std::string(InputMessage::BufferSize - 8, 'x'));
    EXPECT_EQ(in.getMessageSize(), InputMessage::BufferSize - 8);
}

TEST(InputMessage, PositionNeverWrapsAtTheBufferEnd)
{
    VersionScope version(1100);
    InputMessage in;
    // A frame that fills the buffer exactly (header at 0), read field by field to its end.
    in.setHeaderPos(0);
    std::vector<uint8_t> bytes(InputMessage::BufferSize, 0xAB);
    in.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    int reads = 0;
    while (!in.eof()) {
        in.getU16();
        ASSERT_LT(++reads, 40000) << "reading until eof never ends";
    }
    EXPECT_EQ(reads, 32768);
    EXPECT_EQ(in.getReadPos(), InputMessage::BufferSize);
    EXPECT_EQ(exceptionText([&] { in.getU8(); }), "InputMessage eof reached");

    // Skips are checked like reads: past the end (of the message, or of the buffer
    // for a message that fills it) they throw and move nothing; to the end they
    // exhaust the message.
    InputMessage skipped;
    skipped.setBuffer("abcd");
    skipped.getU8();
    for (const uint16_t tooFar : {uint16_t(4), uint16_t(0xFFFF)}) {
        EXPECT_EQ(exceptionText([&] { skipped.skipBytes(tooFar); }), "InputMessage eof reached") << tooFar;
        EXPECT_EQ(skipped.getReadSize(), 1) << tooFar;
    }
    skipped.skipBytes(3);
    EXPECT_TRUE(skipped.eof());
    EXPECT_EQ(skipped.getUnreadSize(), 0);
    EXPECT_EQ(exceptionText([&] { skipped.skipBytes(1); }), "InputMessage eof reached");
    EXPECT_EQ(exceptionText([&] { skipped.getU8(); }), "InputMessage eof reached");
    EXPECT_TRUE(skipped.peekBytes(10).empty());
    in.setReadPos(InputMessage::BufferSize - 2);
    EXPECT_EQ(exceptionText([&] { in.skipBytes(3); }), "InputMessage eof reached");
    EXPECT_EQ(in.getReadPos(), InputMessage::BufferSize - 2);

    // Loading more than the buffer holds is refused.
    InputMessage full;
    full.setHeaderPos(0);
    full.fillBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    full.setReadPos(100);
    EXPECT_EQ(exceptionText([&] { full.fillBuffer(bytes.data(), 10); }), "InputMessage max buffer size reached");
    EXPECT_EQ(full.getMessageSize(), InputMessage::BufferSize);
}

std::string bigDecimal(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    char* text = BN_bn2dec(value);
    std::string out(text);
    OPENSSL_free(text);
    BN_free(value);
    return out;
}

// Loads a fresh 1024-bit key pair into g_crypt, as the scripts do with theirs.
class RsaKey : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EVP_PKEY* key = EVP_RSA_gen(1024);
        ASSERT_NE(key, nullptr);
        g_crypt.rsaSetPublicKey(bigDecimal(key, OSSL_PKEY_PARAM_RSA_N), bigDecimal(key, OSSL_PKEY_PARAM_RSA_E));
        g_crypt.rsaSetPrivateKey(bigDecimal(key, OSSL_PKEY_PARAM_RSA_FACTOR1), bigDecimal(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
                                 bigDecimal(key, OSSL_PKEY_PARAM_RSA_D));
        EVP_PKEY_free(key);
    }
};

TEST_F(RsaKey, LoginBlockRoundTrip)
{
    VersionScope version(1100);
    ASSERT_EQ(g_crypt.rsaGetSize(), 128);
    OutputMessage out;
    out.addU8(0x0A);
    out.addU16(11);
    // The block: a zero byte, then fields, padded to the key size.
    const uint32_t blockStart = out.getWritePos();
    out.addU8(0);
    out.addU32(0xA1B2C3D4);
    out.addString("account");
    out.addPaddingBytes(static_cast<int>(128 - (out.getWritePos() - blockStart)), 0);
    const std::string plain = out.getBuffer();
    out.encryptRsa();
    const std::string sent = out.getBuffer();
    EXPECT_EQ(sent.substr(0, 3), plain.substr(0, 3));
    EXPECT_NE(sent.substr(3), plain.substr(3));

    InputMessage in;
    in.setBuffer(sent);
    EXPECT_EQ(in.getU8(), 0x0A);
    EXPECT_EQ(in.getU16(), 11);
    EXPECT_TRUE(in.decryptRsa(128));
    EXPECT_EQ(in.getU32(), 0xA1B2C3D4u);
    EXPECT_EQ(in.getString(), "account");
}

TEST_F(RsaKey, DecryptRsaReportsFailureWhenNothingWasDecrypted)
{
    VersionScope version(1100);
    // A block whose plain text begins with 1, not 0, behind one zero byte.
    std::string bytes(200, '\0');
    std::string block(128, '\x33');
    block[0] = 1;
    ASSERT_TRUE(g_crypt.rsaEncrypt(reinterpret_cast<uint8_t*>(block.data()), 128));
    bytes.replace(1, 128, block);
    InputMessage in;
    in.setBuffer(bytes);
    // A size that is no key size decrypts nothing: failure, even though the byte is 0.
    EXPECT_FALSE(in.decryptRsa(16));
    EXPECT_EQ(in.getReadSize(), 1);
    // A key-sized block that does not decrypt to a leading zero is refused too.
    EXPECT_FALSE(in.decryptRsa(128));
    EXPECT_EQ(in.getReadSize(), 2);
    EXPECT_EQ(exceptionText([&] { in.decryptRsa(256); }), "InputMessage eof reached");
    EXPECT_EQ(in.getReadSize(), 2);
}

TEST_F(RsaKey, EncryptRsaNeedsAWholeBlock)
{
    VersionScope version(1100);
    OutputMessage out;
    out.addPaddingBytes(100, 0);
    EXPECT_EQ(exceptionText([&] { out.encryptRsa(); }), "insufficient bytes in buffer to encrypt");
    // A block whose value is not below the modulus cannot be encrypted.
    out.addPaddingBytes(28, 0xFF);
    OutputMessage full;
    full.addPaddingBytes(128, 0xFF);
    EXPECT_EQ(exceptionText([&] { full.encryptRsa(); }), "rsa encryption failed");
}

TEST(OutputMessage, WritesLittleEndianWithHeaderRoomInFront)
{
    VersionScope version(1100);
    OutputMessage out;
    out.addU8(0x01);
    out.addU16(0x0302);
    out.addU32(0x07060504);
    out.addU64(0x0f0e0d0c0b0a0908ull);
    out.addString("hi");
    out.addBytes("zz");
    out.addPaddingBytes(2, 0xEE);
    out.addPaddingBytes(0, 0xFF);
    out.addPaddingBytes(-3, 0xFF);
    EXPECT_EQ(out.getBuffer(), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                           "\x02\x00hi" "zz" "\xee\xee", 23));
    EXPECT_EQ(out.getWritePos(), 8u + 23u);

    out.setBuffer("again");
    EXPECT_EQ(out.getBuffer(), "again");
    out.reset();
    EXPECT_EQ(out.getMessageSize(), 0u);
    EXPECT_EQ(out.getWritePos(), 8u);
}

TEST(OutputMessage, WritesEndExactlyAtTheBufferEnd)
{
    VersionScope version(1405);
    OutputMessage out;
    out.addPaddingBytes(static_cast<int>(OutputMessage::BufferSize - 7 - 4), 0);
    out.addU32(1);
    EXPECT_EQ(out.getWritePos(), OutputMessage::BufferSize);
    // No wrap: the next write fails and changes nothing, header room included.
    EXPECT_EQ(exceptionText([&] { out.addU8(1); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(out.getMessageSize(), OutputMessage::BufferSize - 7);
    EXPECT_EQ(out.getWritePos(), OutputMessage::BufferSize);

    OutputMessage big;
    EXPECT_EQ(exceptionText([&] { big.addString(std::string(65537, 'x')); }), "string length > 65536");
    EXPECT_EQ(exceptionText([&] { big.addString(std::string(65536, 'x')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(big.getMessageSize(), 0u);
}

TEST(OutputMessage, BytesNobodyWroteAreSentAsZeros)
{
    VersionScope version(1100);
    const std::string stale(4000, '\xAB');
    {
        // Heap memory that held another message's bytes.
        auto previous = std::make_unique<OutputMessage>();
        previous->addBytes(stale);
    }
    auto out = std::make_unique<OutputMessage>();
    out->setMessageSize(3000);
    const std::string raised = out->getBuffer();
    EXPECT_EQ(raised.size(), 3000u);
    EXPECT_EQ(raised.find_first_not_of('\0'), std::string::npos) << "size raised on a new message";

    // The same message reused: what the last message wrote is gone after reset.
    out->reset();
    out->addBytes(stale);
    out->reset();
    out->addU8(1);
    out->setMessageSize(100);
    EXPECT_EQ(out->getBuffer(), std::string(1, '\1') + std::string(99, '\0')) << "size raised after a reset";

    // A write that skips ahead: the message counts from the header position, and
    // every byte between is zero.
    out->reset();
    out->addBytes(stale);
    out->reset();
    out->setWritePos(out->getWritePos() + 10);
    out->addU16(0x0202);
    EXPECT_EQ(out->getBuffer(), std::string(2, '\0'));
    out->setMessageSize(12);
    EXPECT_EQ(out->getBuffer(), std::string(10, '\0') + "\2\2");

    // Header fields prepended in front of an empty message.
    out->reset();
    out->addBytes(stale);
    out->reset();
    out->prependU16(0x0303);
    out->setMessageSize(6);
    EXPECT_EQ(out->getBuffer(), std::string("\3\3", 2) + std::string(4, '\0'));
}

TEST(OutputMessage, SettersCannotPointPastTheBuffer)
{
    VersionScope version(1100);
    OutputMessage out;
    out.addBytes("abc");
    EXPECT_EQ(exceptionText([&] { out.setMessageSize(OutputMessage::BufferSize); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(exceptionText([&] { out.setWritePos(OutputMessage::BufferSize + 1); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(out.getMessageSize(), 3u);

    // A size moved to the end leaves no room for further bytes.
    out.setMessageSize(OutputMessage::BufferSize - 8);
    EXPECT_EQ(exceptionText([&] { out.addU8(0); }), "OutputMessage max buffer size reached");
    out.setMessageSize(1);
    EXPECT_EQ(out.getBuffer(), "a");
}

} // namespace
