// The Base64 decoder of embedded media in ASCII files: known texts, and
// random texts with line breaks, blanks, stray characters and padding
// against a character-by-character decoding.
#include "fbx/io/KFbxReaderFbx7_Impl.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Decode(const std::string& text, std::vector<uint8_t> out = {}) {
    fbx::detail::Fbx7Base64Decode(text.data(), text.size(), out);
    return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Six bits per character of the alphabet, a byte out per eight bits, other
// characters skipped, the first '=' ending the data.
std::vector<uint8_t> Slowly(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos) continue;
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

TEST(Reader7Base64, KnownTexts) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWF", "Ma"},
        {"T", ""},
        {"TW\nFu", "Man"},
        {" T W F u \r\n", "Man"},
        {"TWFu=TWFu", "Man"},
        {"TWFuTWFu", "ManMan"},
        {"TW?Fu*", "Man"},
        {"////", "\xff\xff\xff"},
        {"++++", "\xfb\xef\xbe"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), Bytes(c.bytes)) << '"' << c.text << '"';
    // Decoded bytes are appended.
    EXPECT_EQ(Decode("TWFu", Bytes("x")), Bytes("xMan"));
}

TEST(Reader7Base64, RandomTextsDecodeCharacterByCharacter) {
    static const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\n\r \t,\"=";
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(size_t(rng() % 200), 'A');
        // Mostly the alphabet, sometimes a separator or (rarely) padding.
        for (char& c : text) {
            const unsigned r = rng() % 100;
            c = r < 90 ? pool[rng() % 64] : r < 99 ? pool[64 + rng() % 6] : '=';
        }
        ASSERT_EQ(Decode(text), Slowly(text)) << '"' << text << '"';
    }
}

}  // namespace
