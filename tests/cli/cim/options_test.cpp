// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cli/cim/Options.h"
#include "cli/cim/Preflight.h"
#include "cli/command_line.h"

namespace {

using Kemffdc::Options;
using Kemffdc::Parsed;
using Kemffdc::Cim::Own;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::vector<std::string> Collect(std::vector<std::string> more) {
    const std::vector<std::string> begin{"collect", "--via", "cim", "192.0.2.10"};
    more.insert(more.begin(), begin.begin(), begin.end());
    return more;
}

TEST(ParseCimOptions, CollectWithTheLeastThereIsSpeaksTlsToTheMachine) {
    const Options options = Accepted(Collect({"--export-uri", "sftp://192.0.2.1/in/"}));

    EXPECT_EQ(options.via, "cim");
    EXPECT_EQ(options.port, 5989);
    EXPECT_FALSE(Own(options).plain);
    EXPECT_FALSE(Own(options).node.has_value());
    EXPECT_FALSE(Own(options).initialize);
    EXPECT_EQ(options.exportUri, "sftp://192.0.2.1/in/");
    EXPECT_EQ(Kemffdc::Cim::NamespaceOf(options), "root/cimv2");
}

TEST(ParseCimOptions, PlainHasAPortOfItsOwn) {
    EXPECT_EQ(Accepted({"check", "--via", "cim", "::1", "--plain"}).port, 5988);
    EXPECT_EQ(Accepted({"check", "--via", "cim", "::1", "--plain", "--port", "80"}).port, 80);
}

TEST(ParseCimOptions, ANodeHasANamespaceOfItsOwn) {
    for (const int node : {0, 1, 65535}) {
        const Options options =
            Accepted({"check", "--via", "cim", "::1", "--node", std::to_string(node)});
        EXPECT_EQ(Own(options).node, node);
        EXPECT_EQ(Kemffdc::Cim::NamespaceOf(options), "zor/kem" + std::to_string(node) + "/cimv2");
    }
}

TEST(ParseCimOptions, CollectTakesEveryOption) {
    const Options options = Accepted(
        Collect({"--plain", "--node", "2", "--initialize", "--export-uri", "sftp://store/in/",
                 "--export-user", "up", "--export-password-file", "/store", "--json"}));

    EXPECT_TRUE(Own(options).plain);
    EXPECT_EQ(Own(options).node, 2);
    EXPECT_TRUE(Own(options).initialize);
    EXPECT_EQ(options.exportUser, "up");
    EXPECT_EQ(options.exportPasswordFile, "/store");
    EXPECT_TRUE(options.json);
}

TEST(ParseCimOptions, TftpGoesWithoutAnAccount) {
    EXPECT_EQ(Accepted(Collect({"--export-uri", "tftp://192.0.2.1/ffdc"})).exportUser, "");
}

struct UsageRow {
    std::vector<std::string> arguments;
    const char* text;
};

TEST(ParseCimOptions, WhatCannotBeMeantEndsWithTwoAndSaysWhy) {
    const UsageRow rows[] = {
        {Collect({}), "--via cim needs --export-uri"},
        {Collect({"--export-uri", "ftp://192.0.2.1/in/"}),
         "--export-uri must begin with sftp:// or tftp://."},
        {Collect({"--export-uri", "https://192.0.2.1/sftp"}),
         "--export-uri must begin with sftp:// or tftp://."},
        {Collect({"--export-uri", "SFTP://192.0.2.1/in/"}),
         "--export-uri must begin with sftp:// or tftp://."},
        {Collect({"--export-uri", "sftp:///in/"}), "--export-uri names no host."},
        {Collect({"--export-uri", "sftp://"}), "--export-uri names no host."},
        {Collect({"--export-uri", "tftp://192.0.2.1/x", "--export-user", "up"}),
         "TFTP knows no accounts"},
        {Collect({"--export-uri", "tftp://192.0.2.1/sftp", "--export-password-file", "f"}),
         "TFTP knows no accounts"},
        {Collect({"--export-uri", "sftp://192.0.2.1/x", "--node", "65536"}), "--node"},
        {Collect({"--export-uri", "sftp://192.0.2.1/x", "--node", "-1"}), "--node"},
        {Collect({"--export-uri", "sftp://192.0.2.1/x", "--log", "mini"}),
         "--log is an option of --via redfish."},
        {Collect({"--export-uri", "sftp://192.0.2.1/x", "--output", "/tmp"}),
         "--output is an option"},
        {{"check", "--via", "redfish", "bmc", "--plain"}, "--plain is an option of --via cim."},
        {{"check", "--via", "redfish", "bmc", "--node", "1"}, "--node is an option of --via cim."},
        {{"collect", "--via", "redfish", "bmc", "--initialize"},
         "--initialize is an option of --via cim."},
        {{"check", "--via", "cim", "bmc", "--export-uri", "sftp://192.0.2.1/x"},
         "--export-uri is an option of kemffdc collect, resume and config."},
    };
    for (const UsageRow& row : rows) {
        const Parsed parsed = Parse(row.arguments);
        EXPECT_FALSE(parsed.options.has_value()) << row.text;
        EXPECT_EQ(parsed.exitCode, 2) << row.text;
        EXPECT_THAT(parsed.err, HasSubstr(row.text));
        EXPECT_THAT(parsed.out, IsEmpty());
    }
}

TEST(ParseCimOptions, PasswordInTheExportUriIsRefusedWithoutBeingRepeated) {
    const Parsed parsed = Parse(Collect({"--export-uri", "sftp://up:hunter2@store/x"}));
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_THAT(parsed.err, HasSubstr("--export-uri must not hold a password"));
    EXPECT_THAT(parsed.err, Not(HasSubstr("hunter2")));
}

TEST(ParseCimOptions, HelpNamesTheChannelAndItsPorts) {
    const std::string help = Parse({"help", "collect"}).out;
    for (const char* text : {"--via cim", "--plain", "--node", "--initialize", "5989", "5988"}) {
        EXPECT_THAT(help, HasSubstr(text));
    }
}

}  // namespace
