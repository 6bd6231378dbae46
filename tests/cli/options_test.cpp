// SPDX-License-Identifier: Apache-2.0
#include "cli/CommandLine.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using Kemffdc::Command;
using Kemffdc::Options;
using Kemffdc::Parsed;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

Parsed Parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"kemffdc"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return Kemffdc::ParseOptions(static_cast<int>(argv.size()), argv.data());
}

Options Accepted(const std::vector<std::string>& arguments) {
    const Parsed parsed = Parse(arguments);
    EXPECT_TRUE(parsed.options.has_value()) << parsed.err;
    return parsed.options.value_or(Options());
}

TEST(ParseOptions, CollectWithTheLeastThereIsHasTheDefaults) {
    const Options options = Accepted({"collect", "--via", "redfish", "192.0.2.10"});

    EXPECT_EQ(options.command, Command::kCollect);
    EXPECT_EQ(options.via, "redfish");
    EXPECT_EQ(options.host, "192.0.2.10");
    EXPECT_FALSE(options.ipv6);
    EXPECT_EQ(options.port, 443);
    EXPECT_EQ(options.user, "admin");
    EXPECT_FALSE(options.miniLog);
    EXPECT_EQ(options.exportUri, "");
    EXPECT_EQ(options.tries, 120);
    EXPECT_EQ(options.interval, 5);
    EXPECT_EQ(options.output, ".");
    EXPECT_FALSE(options.json);
    EXPECT_FALSE(options.noProxy);
    EXPECT_FALSE(options.logLevel.has_value());
}

TEST(ParseOptions, CollectTakesEveryOption) {
    const Options options = Accepted({"collect",
                                      "--via",
                                      "redfish",
                                      "bmc7.example",
                                      "--port",
                                      "8443",
                                      "--user",
                                      "root",
                                      "--log",
                                      "mini",
                                      "--export-uri",
                                      "sftp://store/in/x.tar.gz",
                                      "--export-user",
                                      "up",
                                      "--export-password-file",
                                      "/store",
                                      "--password-file",
                                      "-",
                                      "--tries",
                                      "7",
                                      "--interval",
                                      "0",
                                      "--output",
                                      "/var/ffdc",
                                      "--json",
                                      "--log-level",
                                      "3",
                                      "--log-file",
                                      "/tmp/x.log",
                                      "--no-proxy"});

    EXPECT_EQ(options.host, "bmc7.example");
    EXPECT_EQ(options.port, 8443);
    EXPECT_EQ(options.user, "root");
    EXPECT_TRUE(options.miniLog);
    EXPECT_EQ(options.exportUri, "sftp://store/in/x.tar.gz");
    EXPECT_EQ(options.exportUser, "up");
    EXPECT_EQ(options.exportPasswordFile, "/store");
    EXPECT_EQ(options.passwordFile, "-");
    EXPECT_EQ(options.tries, 7);
    EXPECT_EQ(options.interval, 0);
    EXPECT_EQ(options.output, "/var/ffdc");
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.logLevel, 3);
    EXPECT_EQ(options.logFile, "/tmp/x.log");
    EXPECT_TRUE(options.noProxy);
}

TEST(ParseOptions, TheCaFileIsForChannelsWithTls) {
    EXPECT_EQ(Accepted({"check", "--via", "redfish", "h", "--ca-file", "/ca.pem"}).caFile,
              "/ca.pem");
    EXPECT_EQ(Accepted({"check", "--via", "cim", "h", "--ca-file", "/ca.pem"}).caFile, "/ca.pem");
    EXPECT_EQ(Accepted({"check", "--via", "redfish", "h"}).caFile, "");
    EXPECT_THAT(Parse({"check", "--via", "ipmi", "h", "--ca-file", "/ca.pem"}).err,
                HasSubstr("--ca-file is an option of --via redfish and cim."));
    EXPECT_THAT(Parse({"check", "--via", "cim", "h", "--plain", "--ca-file", "/ca.pem"}).err,
                HasSubstr("--plain has no certificate for --ca-file to check."));
    EXPECT_THAT(Parse({"check", "--via", "redfish", "h", "--ca-file", ""}).err,
                HasSubstr("--ca-file is empty."));
}

struct QuantityRow {
    const char* given;
    std::uint64_t value;
};

TEST(ParseOptions, SizesAndTimesHaveUnits) {
    for (const QuantityRow& row : {QuantityRow{"0", 0},
                                   {"512", 512},
                                   {"3k", 3072},
                                   {"500M", 524288000},
                                   {"16G", 17179869184},
                                   {"2T", 2199023255552}}) {
        const Options options = Accepted({"collect", "--via", "redfish", "h", "--max-size",
                                          row.given, "--keep-free", row.given});
        EXPECT_EQ(options.maxSize, row.value) << row.given;
        EXPECT_EQ(options.keepFree, row.value) << row.given;
    }
    for (const QuantityRow& row :
         {QuantityRow{"0", 0}, {"90", 90}, {"90s", 90}, {"45M", 2700}, {"2h", 7200}}) {
        const Options options =
            Accepted({"check", "--via", "redfish", "h", "--deadline", row.given});
        EXPECT_EQ(static_cast<std::uint64_t>(options.deadline), row.value) << row.given;
    }
    const Options options = Accepted({"collect", "--via", "redfish", "h"});
    EXPECT_EQ(options.maxSize, 17179869184U);
    EXPECT_EQ(options.keepFree, 1073741824U);
    EXPECT_EQ(options.deadline, 7200);
}

TEST(ParseOptions, WhatIsNoSizeOrTimeIsRefused) {
    for (const char* given : {"-1", "1.5G", "G", "16 G", "16GB", "0x10", "1E",
                              "99999999999999999999", "99999999999T"}) {
        EXPECT_THAT(Parse({"collect", "--via", "redfish", "h", "--max-size", given}).err,
                    HasSubstr("--max-size: \"" + std::string(given) + "\" is no size; write 500M"));
    }
    for (const char* given : {"-1", "1.5h", "2d", "1h30m", "8761h"}) {
        EXPECT_THAT(Parse({"check", "--via", "redfish", "h", "--deadline", given}).err,
                    HasSubstr("--deadline: \"" + std::string(given) + "\" is no time; write 90s"));
    }
}

TEST(ParseOptions, NothingBehindAnEqualsSignIsNotTheNextArgument) {
    for (const char* option : {"--output", "--password-file", "--log-file", "--user", "--via",
                               "--export-uri", "--max-size", "--deadline", "--json"}) {
        const Parsed parsed =
            Parse({"collect", "--via", "redfish", "h", std::string(option) + "=", "--no-proxy"});
        EXPECT_EQ(parsed.exitCode, 2) << option;
        EXPECT_THAT(parsed.err,
                    HasSubstr(std::string(option) + " is empty: nothing stands behind its =."));
    }
}

TEST(ParseOptions, CheckTakesTheConnectionAndNothingOfTheExport) {
    EXPECT_EQ(Accepted({"check", "--via", "redfish", "::1"}).command, Command::kCheck);
    EXPECT_EQ(Parse({"check", "--via", "redfish", "::1", "--tries", "3"}).exitCode, 2);
}

struct HostRow {
    const char* given;
    const char* host;
    bool ipv6;
    const char* why;
};

TEST(ParseOptions, HostIsTakenInEverySpelling) {
    const HostRow rows[] = {
        {"bmc7", "bmc7", false, "a name"},
        {"bmc_7.lab.example.", "bmc_7.lab.example.", false,
         "a name with an underscore and a dot at the end"},
        {"bücher.example", "bücher.example", false, "an international name"},
        {"192.0.2.1", "192.0.2.1", false, "IPv4"},
        {"::1", "::1", true, "IPv6, bare"},
        {"[::1]", "::1", true, "IPv6, bracketed"},
        {"2001:db8::10", "2001:db8::10", true, "IPv6, bare, longer"},
        {"fe80::1%eth0", "fe80::1%eth0", true, "with a scope"},
        {"[fe80::1%eth0]", "fe80::1%eth0", true, "with a scope, bracketed"},
    };
    for (const HostRow& row : rows) {
        const Options options = Accepted({"check", "--via", "redfish", row.given});
        EXPECT_EQ(options.host, row.host) << row.why;
        EXPECT_EQ(options.ipv6, row.ipv6) << row.why;
    }
}

struct UsageRow {
    std::vector<std::string> arguments;
    const char* text;
};

TEST(ParseOptions, WhatCannotBeMeantEndsWithTwoAndSaysWhy) {
    const std::vector<std::string> collect{"collect", "--via", "redfish", "bmc"};
    auto with = [&collect](std::vector<std::string> more) {
        more.insert(more.begin(), collect.begin(), collect.end());
        return more;
    };
    const UsageRow rows[] = {
        {{}, "subcommand"},
        {{"gather", "--via", "redfish", "bmc"}, "ubcommand"},
        {{"collect", "--via", "redfish"}, "HOST"},
        {{"collect", "bmc"}, "--via"},
        {{"collect", "--via", "pigeon", "bmc"}, "--via"},
        {{"collect", "--via", "redfish", "bmc", "other"}, "Too many arguments."},
        {{"collect", "--via", "redfish", "https://bmc/"},
         "HOST is a name or an address, not a URL."},
        {{"collect", "--via", "redfish", "bmc:443"}, "The port is given with --port."},
        {{"collect", "--via", "redfish", "[bmc]"}, "HOST in brackets is not an IPv6 address."},
        {{"collect", "--via", "redfish", "b mc"}, "HOST is no host name."},
        {{"collect", "--via", "redfish", "a@b"}, "HOST is no host name."},
        {{"collect", "--via", "redfish", ""}, "HOST is no host name."},
        {with({"--port", "0"}), "--port"},
        {with({"--port", "65536"}), "--port"},
        {with({"--port", "https"}), "--port"},
        {with({"--user", ""}), "--user is empty."},
        {with({"--user", "a:b"}), "--user must not hold a colon."},
        {with({"--log", "some"}), "--log"},
        {with({"--tries", "0"}), "--tries"},
        {with({"--interval", "-1"}), "--interval"},
        {with({"--log-level", "5"}), "--log-level"},
        {with({"--output", ""}), "--output is empty."},
        {with({"--password-file", ""}), "--password-file is empty."},
        {with({"--log-file", ""}), "--log-file is empty."},
        {with({"--export-uri", ""}), "--export-uri is empty."},
        {with({"--max-size", ""}), "--max-size"},
        {{"collect", "--via", "cim", "h", "--export-uri", "sftp://s/", "--keep-free", "1"},
         "--keep-free is an option of --via redfish, ipmi and kcs."},
        {with({"--export-user", "up"}), "need --export-uri."},
        {with({"--export-password-file", "f"}), "need --export-uri."},
        {with({"--export-uri", "store/path"}), "--export-uri is no URI"},
        {with({"--export-uri", "sftp://store/a b"}), "write them as %XX."},
        {with(
             {"--export-uri", "tftp://s/a", "--export-password-file", "-", "--password-file", "-"}),
         "Only one password can come from standard input."},
    };
    for (const UsageRow& row : rows) {
        const Parsed parsed = Parse(row.arguments);
        EXPECT_FALSE(parsed.options.has_value()) << row.text;
        EXPECT_EQ(parsed.exitCode, 2) << row.text;
        EXPECT_THAT(parsed.err, HasSubstr(row.text));
        EXPECT_THAT(parsed.err, HasSubstr("Try 'kemffdc --help'."));
        EXPECT_THAT(parsed.out, IsEmpty());
    }
}

TEST(ParseOptions, PasswordOnTheCommandLineIsRefusedWithoutBeingRepeated) {
    for (const std::vector<std::string>& more : std::vector<std::vector<std::string>>{
             {"--password=hunter2"}, {"--password", "hunter2"}, {"-phunter2"}}) {
        std::vector<std::string> arguments{"collect", "--via", "redfish", "bmc"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const Parsed parsed = Parse(arguments);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_THAT(parsed.err, HasSubstr("Unknown option: -"));
        EXPECT_THAT(parsed.err, Not(HasSubstr("hunter2")));
    }
}

TEST(ParseOptions, PasswordInTheExportUriIsRefusedWithoutBeingRepeated) {
    const Parsed parsed =
        Parse({"collect", "--via", "redfish", "bmc", "--export-uri", "sftp://up:hunter2@store/x"});
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_THAT(parsed.err, HasSubstr("--export-uri must not hold a password"));
    EXPECT_THAT(parsed.err, Not(HasSubstr("hunter2")));
}

TEST(ParseOptions, HelpShowsExamplesAndEveryExitCode) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"collect", "--help"}, {"check", "--help"}}) {
        const Parsed parsed = Parse(arguments);
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_THAT(parsed.err, IsEmpty());
        EXPECT_THAT(parsed.out, HasSubstr("kemffdc collect --via redfish"));
        for (const char* line :
             {"  0    archive obtained", "  2    usage", "  3    could not connect",
              "  4    the BMC refused the export", "  5    the task failed", "  6    not finished",
              "  7    download failed", "  8    local file trouble",
              "  9    some files are missing", "  130  interrupted"}) {
            EXPECT_THAT(parsed.out, HasSubstr(line));
        }
    }
}

TEST(ParseOptions, VersionIsOneLine) {
    const Parsed parsed = Parse({"--version"});
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_EQ(parsed.out, "kemffdc 1.0.0\n");
}

}  // namespace
