// SPDX-License-Identifier: Apache-2.0
#include <ctime>
#include <functional>
#include <iostream>

#include "LogSink.h"
#include "gtest/gtest.h"

namespace {

using Varnex::MaskedForDisplay;

#define M "**********"

TEST(MaskedForDisplayTest, MasksHeaderValues) {
    const struct {
        const char *text, *expected, *why;
    } rows[] = {
        {"X-Auth-Token:abc", "X-Auth-Token:" M, "as the channel logs it"},
        {"token is: X-Auth-Token:abc=/+", "token is: X-Auth-Token:" M, "in a sentence"},
        {"X-Auth-Token: abc def", "X-Auth-Token: " M, "the whole line"},
        {"x-auth-token:\tabc", "x-auth-token:\\x09" M, "letter case, a tab"},
        {"X-Auth-Token : abc", "X-Auth-Token : " M, "a blank before the colon"},
        {"Authorization: Basic dTpw", "Authorization: " M, "basic"},
        {"Proxy-Authorization: Basic dTpw", "Proxy-Authorization: " M, "the proxy's"},
        {"X-Auth-Token: abc\r\nDate: x", "X-Auth-Token: " M "\\x0D\\x0ADate: x",
         "up to the line's end"},
        {"X-Auth-Token: abc\n def\nDate: x", "X-Auth-Token: " M "\\x0ADate: x", "a continued line"},
        {"X-Auth-Token:\r\n abc", "X-Auth-Token:" M, "continued at once"},
        {"X-Auth-Token:", "X-Auth-Token:", "no value"},
        {"X-Auth-Token: \r\nDate: x", "X-Auth-Token: \\x0D\\x0ADate: x", "blanks alone"},
        {"X-Auth-Token:a\nX-Auth-Token:b", "X-Auth-Token:" M "\\x0AX-Auth-Token:" M, "twice"},
        {"{\"X-Auth-Token\":\"abc\",\"Id\":\"1\"}", "{\"X-Auth-Token\":\"" M "\",\"Id\":\"1\"}",
         "as a JSON member"},
        {"{\"Authorization\" : \"Basic dTpw\"}", "{\"Authorization\" : \"" M "\"}",
         "the other one"},
        {"['X-Auth-Token: abc']", "['X-Auth-Token: " M, "rather too much than too little"},
        {"Failed to get X-Auth-Token.", "Failed to get X-Auth-Token.", "the name alone"},
        {"Authorizations: none", "Authorizations: none", "another name"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, MaskedForDisplay(row.text)) << row.why;
}

TEST(MaskedForDisplayTest, MasksJsonPasswords) {
    const struct {
        const char *text, *expected, *why;
    } rows[] = {
        {R"({"Password":"abc"})", R"({"Password":")" M R"("})", "plain"},
        {R"({"UserName":"u","Password":"abc","X":1})",
         R"({"UserName":"u","Password":")" M R"(","X":1})", "among others"},
        {R"({"Password" : "abc"})", R"({"Password" : ")" M R"("})", "blanks"},
        {"{\"Password\"\n:\t\"abc\"}", "{\"Password\"\\x0A:\\x09\"" M "\"}", "line ends"},
        {R"({"password":"abc"})", R"({"password":")" M R"("})", "letter case"},
        {R"({"NewPassword":"abc"})", R"({"NewPassword":")" M R"("})", "a longer name"},
        {R"({"Password":""})", R"({"Password":""})", "empty"},
        {R"({"Password":"a\"b","X":1})", R"({"Password":")" M R"(","X":1})", "a quote in it"},
        {R"({"Password":"a\\","X":1})", R"({"Password":")" M R"(","X":1})",
         "a backslash at its end"},
        {R"({"Password":"a\\\"b","X":1})", R"({"Password":")" M R"(","X":1})", "both"},
        {R"({"Password":"\u0061\u0022b","X":1})", R"({"Password":")" M R"(","X":1})", "escapes"},
        {R"({"Password":"a,b}c:d","X":1})", R"({"Password":")" M R"(","X":1})", "JSON's own signs"},
        {R"({"Password":"abc)", R"({"Password":")" M, "cut off"},
        {R"({"Password":"abc\)", R"({"Password":")" M, "cut off in an escape"},
        {R"({"Password":)", R"({"Password":)", "cut off before it"},
        {R"({"Password":12345,"X":1})", R"({"Password":)" M R"(,"X":1})", "a number"},
        {R"({"Password":-1.5e3})", R"({"Password":)" M "}", "a number, the last"},
        {R"({"Password":true})", R"({"Password":)" M "}", "a word"},
        {R"({"Password":null,"X":1})", R"({"Password":)" M R"(,"X":1})", "null"},
        {R"({"Password":["a","b]"],"X":1})", R"({"Password":)" M R"(,"X":1})", "an array"},
        {R"({"Password":{"V":"a}","W":[1]},"X":1})", R"({"Password":)" M R"(,"X":1})", "an object"},
        {R"({"Password":{"V":"a)", R"({"Password":)" M, "an object cut off"},
        {R"({"P\u0061ssw\u006Frd":"abc"})", R"({"P\u0061ssw\u006Frd":")" M R"("})",
         "an escaped name"},
        {R"({\"Password\":\"abc\",\"X\":1})", R"({\"Password\":\")" M R"(\",\"X\":1})",
         "JSON in a string"},
        {R"({\"Password\":\n \"abc\"\n})", R"({\"Password\":\n \")" M R"(\"\n})",
         "its line ends escaped too"},
        {R"({\"Password\":\"a\\\"b\",\"X\":1})", R"({\"Password\":\")" M R"(\",\"X\":1})",
         "a quote in it"},
        {R"({\"Password\":\"a\\\\\",\"X\":1})", R"({\"Password\":\")" M R"(\",\"X\":1})",
         "a backslash at its end"},
        {R"({\\\"Password\\\":\\\"abc\\\",\\\"X\\\":1})",
         R"({\\\"Password\\\":\\\")" M R"(\\\",\\\"X\\\":1})", "a string in a string"},
        {R"({\u0022Password\u0022:\u0022abc\u0022,\u0022X\u0022:1})",
         R"({\u0022Password\u0022:\u0022)" M R"(\u0022,\u0022X\u0022:1})", "quotes as escapes"},
        {R"({\u0022Password\u0022:\u0022a\\\u0022b\u0022,1})",
         R"({\u0022Password\u0022:\u0022)" M R"(\u0022,1})", "and one in it"},
        {R"({\"Password\":1234,\"X\":1})", R"({\"Password\":)" M R"(,\"X\":1})",
         "a number in a string"},
        {R"({'Password': 'abc', 'X': 1})", R"({'Password': ')" M R"(', 'X': 1})", "other quotes"},
        {R"({"Password":"a","Password":"b"})", R"({"Password":")" M R"(","Password":")" M R"("})",
         "twice"},
        {R"({"PasswordLength":8})", R"({"PasswordLength":8})", "another name"},
        {R"({"Name":"Password","Text":"x"})", R"({"Name":"Password","Text":"x"})", "as a value"},
        {R"(Password: abc)", R"(Password: abc)", "no JSON"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, MaskedForDisplay(row.text)) << row.why;
}

TEST(MaskedForDisplayTest, MasksPasswordsOfAddresses) {
    const struct {
        const char *text, *expected, *why;
    } rows[] = {
        {"sftp://user:word@host/path", "sftp://user:" M "@host/path", "plain"},
        {"at sftp://user:word@host:22/p, and", "at sftp://user:" M "@host:22/p, and", "a sentence"},
        {"sftp://user:w@r@d@host/", "sftp://user:" M "@host/", "signs in it"},
        {"sftp://user:w:r@host/", "sftp://user:" M "@host/", "a colon in it"},
        {"sftp://user:pa/ss@host/", "sftp://user:" M "@host/", "a slash in it"},
        {"sftp://user:pa?s#s@host/", "sftp://user:" M "@host/", "other ends in it"},
        {"smb://user:pa\\ss@host/", "smb://user:" M "@host/", "a backslash in it"},
        {"sftp://:word@host", "sftp://:" M "@host", "no user"},
        {"sftp://user:word@[::1]:22/", "sftp://user:" M "@[::1]:22/", "IPv6"},
        {R"({"U":"sftp:\/\/user:word@host\/p"})", R"({"U":"sftp:\/\/user:)" M R"(@host\/p"})",
         "slashes escaped"},
        {"http://a:b@c http://d:e@f", "http://a:" M "@c http://d:" M "@f", "two"},
        {"sftp://user@host/", "sftp://user@host/", "no password"},
        {"https://host:443/a@b", "https://host:443/a@b", "a sign in the path"},
        {"https://[::1]:443/a@b", "https://[::1]:443/a@b", "the same with IPv6"},
        {"https://host/a:b@c", "https://host/a:b@c", "both in the path"},
        {"host:22 user@host", "host:22 user@host", "no scheme"},
        {"http://", "http://", "nothing behind"},
        {"http:/", "http:/", "less"},
        {"http:", "http:", "still less"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, MaskedForDisplay(row.text)) << row.why;
}

TEST(MaskedForDisplayTest, TakesControlOutAndLeavesText) {
    const struct {
        std::string text, expected;
        const char* why;
    } rows[] = {
        {"", "", "nothing"},
        {"plain ~ text", "plain ~ text", "ASCII"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
         "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "UTF-8 of two, three and four bytes"},
        {"\x1B[2J", "\\x1B[2J", "an escape sequence"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07", "one that sets a title"},
        {"a\r\nb\tc\x0B\x0C", "a\\x0D\\x0Ab\\x09c\\x0B\\x0C", "line ends and tabs"},
        {std::string("a\0b", 3), "a\\x00b", "NUL"},
        {"\x7F", "\\x7F", "DEL"},
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J", "a C1 control in UTF-8"},
        {"\xC2\xA0", "\xC2\xA0", "the first character after them"},
        {"\x9B"
         "2J",
         "\\x9B2J", "a C1 control as one byte"},
        {"caf\xE9", "caf\\xE9", "Latin-1"},
        {"\xC3", "\\xC3", "cut off"},
        {"\xE2\x82", "\\xE2\\x82", "cut off later"},
        {"\xC0\x8A", "\\xC0\\x8A", "a line end, overlong"},
        {"\xE0\x80\x8A", "\\xE0\\x80\\x8A", "the same in three bytes"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", "a surrogate"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "past the last code point"},
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80", "no lead byte"},
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8", "a line separator"},
        {"\xE2\x80\xAE", "\\xE2\\x80\\xAE", "a right-to-left override"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, MaskedForDisplay(row.text)) << row.why;
}

// Every text that is repeated up to 128 KiB and 1 MiB: what takes time in proportion to the square
// takes 64 times as long.
TEST(MaskedForDisplayTest, TakesTimeInProportionToTheLength) {
    const char* const pieces[] = {
        "a",
        ":",
        "\\",
        "\"",
        "\\\"",
        ": ",
        "://",
        "a://",
        "a://b:",
        "a://b:c@",
        "a:\\\\/",
        "X-Auth-Token",
        "Password\":",
        "\"Password\":\"",
        "\"Password\":[",
        "\"Password\":{\"",
        "\\\"Password\\\":\\\"",
        "u0022",
        "\\u0022:",
        " \\n:",
        "Authorization:",
        "Authorization:\n ",
        "\xC2",
        "\xE2\x80\xAE",
        "\"Password\"\\\\\\\\\\:",
    };
    const auto seconds = [](const std::string& text) {
        const std::clock_t start = std::clock();  // of the processor: others use it, too
        MaskedForDisplay(text);
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    };
    const auto repeated = [](const std::string& piece, std::size_t size) {
        std::string text;
        while (text.size() < size) text += piece;
        return text;
    };
    for (const char* piece : pieces) {
        const double small = seconds(repeated(piece, 1 << 17));
        const double large = seconds(repeated(piece, 1 << 20));
        EXPECT_LT(large, 30 * small + 0.5) << piece;
    }
}

}  // namespace
