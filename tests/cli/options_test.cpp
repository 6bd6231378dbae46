// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "cli/Channels.h"
#include "cli/Commands.h"
#include "cli/command_line.h"
#include "cli/redfish/Options.h"

namespace {

using Kemffdc::Command;
using Kemffdc::Options;
using Kemffdc::Parsed;
using Kemffdc::Redfish::Own;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

TEST(ParseOptions, CollectWithTheLeastThereIsHasTheDefaults) {
    const Options options = Accepted({"collect", "--via", "redfish", "192.0.2.10"});

    EXPECT_EQ(options.command, Command::kCollect);
    EXPECT_EQ(options.via, "redfish");
    EXPECT_EQ(options.host, "192.0.2.10");
    EXPECT_FALSE(options.ipv6);
    EXPECT_EQ(options.port, 443);
    EXPECT_EQ(options.user, "admin");
    EXPECT_FALSE(Own(options).miniLog);
    EXPECT_EQ(options.exportUri, "");
    EXPECT_EQ(Own(options).tries, 120);
    EXPECT_EQ(Own(options).interval, 5);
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
    EXPECT_TRUE(Own(options).miniLog);
    EXPECT_EQ(options.exportUri, "sftp://store/in/x.tar.gz");
    EXPECT_EQ(options.exportUser, "up");
    EXPECT_EQ(options.exportPasswordFile, "/store");
    EXPECT_EQ(options.passwordFile, "-");
    EXPECT_EQ(Own(options).tries, 7);
    EXPECT_EQ(Own(options).interval, 0);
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

TEST(ParseOptions, OneWayToJudgeTheCertificateHolds) {
    const std::vector<std::string> check{"check", "--via", "redfish", "h"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), check.begin(), check.end());
        return more;
    };
    std::string sha256;
    for (int i = 0; i < 32; ++i) sha256 += "ab";

    EXPECT_TRUE(Accepted(with({"--insecure"})).insecure);
    EXPECT_EQ(Accepted(with({"--fingerprint", sha256})).fingerprint.size(), 95U) << "with colons";
    EXPECT_TRUE(Accepted(with({"--accept-new-certificate"})).acceptNewCertificate);
    EXPECT_THAT(Parse(with({"--fingerprint", "SHA256:AAAA"})).err,
                HasSubstr("--fingerprint: \"SHA256:AAAA\" is no SHA-256 of a certificate"));
    EXPECT_THAT(Parse(with({"--insecure", "--ca-file", "/ca.pem"})).err,
                HasSubstr("--ca-file and --insecure exclude each other."));
    EXPECT_THAT(Parse(with({"--accept-new-certificate", "--fingerprint", sha256})).err,
                HasSubstr("with --fingerprint none is."));
    EXPECT_THAT(Parse({"check", "--via", "cim", "h", "--plain", "--fingerprint", sha256}).err,
                HasSubstr("--plain has no certificate for --fingerprint to check."));
}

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
        {{"collect", "--via", "redfish"}, "HOST is required."},
        {{"collect", "bmc", "--port", "8443"},
         "--port is an option of --via redfish, cim and ipmi."},
        {{"collect", "--via", "pigeon", "bmc"},
         "--via: \"pigeon\" is none of auto, redfish, cim, ipmi and kcs.\n"},
        {{"collect", "--via", "impi", "bmc"},
         "--via: \"impi\" is none of auto, redfish, cim, ipmi and kcs. Did you mean ipmi?"},
        {{"collect", "--via", "redfish", "bmc", "other"},
         "Too many arguments: kemffdc collect takes one HOST."},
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
        EXPECT_THAT(parsed.err, HasSubstr("Try 'kemffdc collect --help'."));
        EXPECT_THAT(parsed.out, IsEmpty());
    }
}

TEST(ParseOptions, WhatIsUnknownIsToldFirstWithWhatWasMeant) {
    const UsageRow rows[] = {
        {{},
         "A command is missing: collect, check, resume, config, history, show, verify or fleet.\nTry 'kemffdc --help'.\n"},
        {{"gather", "--via", "redfish", "bmc"},
         "Unknown command: gather.\nTry 'kemffdc --help'.\n"},
        {{"colect", "bmc"}, "Unknown command: colect. Did you mean collect?\n"},
        {{"--json", "collect"}, "Options stand behind the command: kemffdc collect --json ...\n"},
        {{"--jsn"}, "Unknown option: --jsn.\n"},
        {{"collect", "--usr", "x"},
         "Unknown option: --usr. Did you mean --user?\nTry 'kemffdc collect --help'.\n"},
        {{"collect", "bmc", "--tires=7", "--port", "0"},
         "Unknown option: --tires. Did you mean --tries?\n"},
        {{"collect", "bmc", "--colour"}, "Unknown option: --colour.\n"},
        {{"check", "bmc", "--tries", "3"},
         "--tries is an option of kemffdc collect, resume and config.\n"},
        {{"collect", "bmc", "--usr", "--user"}, "Unknown option: --usr. Did you mean --user?\n"},
        {{"collect", "--output=", "--usr"}, "Unknown option: --usr."},
        {{"collect", "bmc", "-x7"}, "Unknown option: -x.\n"},
        {{"collect", "--via", "redfish", "--", "bmc", "--usr"}, "Too many arguments:"},
        {{"collect", "bmc", "--user"}, "--user has no value: nothing stands behind it.\n"},
        {{"collect", "bmc", "--user", "--json"}, "--user has no value: --json stands behind it.\n"},
        {{"collect", "bmc", "--user", "a", "--user", "b"}, "--user is given twice.\n"},
        {{"collect", "--via", "redfish", "bmc", "--json", "--events"},
         "--json and --events exclude each other: the last line of --events is the object of "
         "--json.\n"},
        {{"help", "exitcodes"}, "Did you mean exit-codes?"},
    };
    for (const UsageRow& row : rows) {
        const Parsed parsed = Parse(row.arguments);
        EXPECT_EQ(parsed.exitCode, 2) << row.text;
        EXPECT_THAT(parsed.err, HasSubstr(row.text));
        const bool json = testing::Value(row.arguments, testing::Contains("--json"));
        EXPECT_EQ(parsed.out.empty(), !json);
    }
}

TEST(ParseOptions, AUsageErrorIsAnObjectOnStandardOutputWhereJsonIsAskedFor) {
    for (const char* asked : {"--json", "--events"}) {
        const Parsed parsed = Parse({"collect", "--via", "redfish", "bmc", "--tries", "0", asked});
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_THAT(parsed.err, StartsWith("kemffdc: --tries"));
        EXPECT_THAT(parsed.out, testing::EndsWith("}\n"));
        EXPECT_THAT(parsed.out, HasSubstr(R"("command":"collect","channel":null,"host":null,)"));
        EXPECT_THAT(
            parsed.out,
            HasSubstr(R"("outcome":"usage","exit_code":2,"retryable":false,"reason":"--tries)"));
    }
    EXPECT_THAT(Parse({"--json"}).out, HasSubstr(R"("command":null,)"));
    EXPECT_THAT(Parse({"collect", "--", "--json"}).out, IsEmpty());
    EXPECT_THAT(Parse({"collect", "--help", "--json"}).out, StartsWith("Usage: "));
}

TEST(ParseOptions, WhatIsUnknownSteersNoTerminal) {
    const Parsed parsed = Parse({"\x1B[2Jcollect"});
    EXPECT_THAT(parsed.err, HasSubstr("Unknown command: \\x1B[2Jcollect."));
}

TEST(ParseOptions, BehindTwoDashesEverythingIsTheHost) {
    EXPECT_EQ(Accepted({"check", "--via", "redfish", "--", "bmc"}).host, "bmc");
    EXPECT_THAT(Parse({"check", "--via", "redfish", "--", "--json"}).err,
                HasSubstr("HOST is no host name."));
}

TEST(ParseOptions, AFlagCanBeTakenBack) {
    EXPECT_TRUE(Accepted({"check", "--via", "redfish", "h", "--no-proxy"}).noProxy);
    EXPECT_FALSE(Accepted({"check", "--via", "redfish", "h", "--no-proxy=false"}).noProxy);
    EXPECT_THAT(Parse({"check", "--via", "redfish", "h", "--no-proxy=perhaps"}).err,
                HasSubstr("--no-proxy: \"perhaps\" is neither true nor false."));
}

// The environment of a test.
Kemffdc::Surroundings With(const std::map<std::string, std::string>& variables) {
    Kemffdc::Surroundings surroundings;
    surroundings.variable = [variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    return surroundings;
}

Parsed ParseWith(const std::map<std::string, std::string>& variables,
                 const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"kemffdc"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return Kemffdc::ParseOptions(static_cast<int>(argv.size()), argv.data(), With(variables));
}

TEST(ParseOptions, TheCommandLinesWayToJudgeComesBeforeTheEnvironments) {
    const auto surroundings = With({{"VARNEX_CA_FILE", "/environment.pem"}});
    const auto parsed = [&](const char* option) {
        const char* argv[] = {"kemffdc", "check", "--via", "redfish", "h", option};
        return Kemffdc::ParseOptions(6, argv, surroundings);
    };

    EXPECT_EQ(parsed("--json").options->caFile, "/environment.pem");
    EXPECT_EQ(parsed("--insecure").options->caFile, "");
    EXPECT_TRUE(parsed("--insecure").options->insecure);
    EXPECT_THAT(parsed("--accept-new-certificate").err, HasSubstr("with --ca-file none is."));
}

TEST(ParseOptions, TheEnvironmentHoldsWhereThereIsNoOption) {
    const std::map<std::string, std::string> variables{{"VARNEX_CA_FILE", "/environment.pem"},
                                                       {"VARNEX_LOG_LEVEL", "3"}};
    const std::vector<std::string> check{"check", "--via", "redfish", "h"};
    std::vector<std::string> given = check;
    given.insert(given.end(), {"--ca-file", "/option.pem", "--log-level", "1"});

    const Parsed parsed = ParseWith(variables, check);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.err;
    EXPECT_EQ(parsed.options->caFile, "/environment.pem");
    EXPECT_EQ(parsed.options->logLevel, 3);
    EXPECT_EQ(ParseWith(variables, given).options->caFile, "/option.pem");
    EXPECT_EQ(ParseWith(variables, given).options->logLevel, 1);
    EXPECT_EQ(ParseWith({{"VARNEX_CA_FILE", ""}}, check).options->caFile, "");
    EXPECT_TRUE(ParseWith({{"VARNEX_LOG_LEVEL", ""}}, check).options.has_value()) << "not set";
    EXPECT_EQ(ParseWith(variables, {"check", "--via", "ipmi", "h"}).options->caFile, "")
        << "no TLS there";
    EXPECT_EQ(ParseWith(variables, {"check", "--via", "cim", "h", "--plain"}).options->caFile, "");
    EXPECT_THAT(ParseWith({{"VARNEX_LOG_LEVEL", "all"}}, check).err,
                HasSubstr("VARNEX_LOG_LEVEL: \"all\" is no number from 0 to 4."));
}

TEST(ParseOptions, PasswordOnTheCommandLineIsRefusedWithoutBeingRepeated) {
    for (const std::vector<std::string>& more : std::vector<std::vector<std::string>>{
             {"--password=hunter2"}, {"--password", "hunter2"}, {"-phunter2"}}) {
        std::vector<std::string> arguments{"collect", "--via", "redfish", "bmc"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const Parsed parsed = Parse(arguments);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_THAT(parsed.err, HasSubstr("Unknown option: -"));
        EXPECT_THAT(parsed.err, HasSubstr("use --password-file"));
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

TEST(ParseOptions, VersionIsAskedForByTheFirstWordAlone) {
    EXPECT_TRUE(Parse({"--version"}).asksForVersion);
    EXPECT_EQ(Parse({"--version"}).exitCode, 0);
    EXPECT_FALSE(Parse({"collect", "--version"}).asksForVersion);
    EXPECT_EQ(Parse({"collect", "--version"}).exitCode, 2);
}

}  // namespace
