// SPDX-License-Identifier: Apache-2.0
#include <thread>

#include "DownloadTest.h"
#include "HttpsPeer.h"
#include "SftpPeer.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

class FileClientDownloadHttps : public DownloadTest {};

TEST_F(FileClientDownloadHttps, FilesOfAllSizesArriveWhole) {
    const HttpsPeer bmc;
    for (const std::size_t size : {0U, 1U, 16383U, 16384U, 16385U, 5000001U}) {
        EXPECT_EQ("", Text(Download(bmc.At("/file/" + std::to_string(size)))));
        EXPECT_EQ(HttpsPeer::FileContent(size), Content(target)) << size;
        EXPECT_EQ(0600U, Mode(target));
        EXPECT_THAT(folder.Names(), ElementsAre("archive"));
    }
}

TEST_F(FileClientDownloadHttps, FilesWithoutALengthArriveWhole) {
    const HttpsPeer bmc;

    EXPECT_EQ("", Text(Download(bmc.At("/chunked/3000000"))));
    EXPECT_EQ(HttpsPeer::FileContent(3000000), Content(target));

    EXPECT_EQ("", Text(Download(bmc.At("/unbounded/3000000"))));
    EXPECT_EQ(HttpsPeer::FileContent(3000000), Content(target));

    EXPECT_EQ("", Text(Download(bmc.At("/unclean/3000000")))) << "a server that just hangs up";
    EXPECT_EQ(HttpsPeer::FileContent(3000000), Content(target));
}

TEST_F(FileClientDownloadHttps, WorksOverIPv6BareAndInBrackets) {
    const HttpsPeer bmc({"--bind", "::1"});

    EXPECT_EQ("", Text(Download(Uri("https", "::1", bmc.Port(), "", "", "/file/10"))));
    EXPECT_EQ("", Text(Download(Uri("https", "[::1]", bmc.Port(), "", "", "/file/10"))));
    EXPECT_EQ(HttpsPeer::FileContent(10), Content(target));
}

TEST_F(FileClientDownloadHttps, ThePathArrivesAsGivenAndEncodedWhereItMust) {
    const HttpsPeer bmc;
    const struct {
        const char *path, *target;
    } rows[] = {
        {"/any/a b", "/any/a%20b"},
        {"/any/a%20b%2F", "/any/a%20b%2F"},
        {"/any/100%", "/any/100%25"},
        {"/any/../x/./y//z", "/any/../x/./y//z"},
        {"/any/..", "/any/.."},
        {"/any/q?x#y", "/any/q%3Fx%23y"},
        {"/any/\xC3\xA4\r\nX: y", "/any/%C3%A4%0D%0AX:%20y"},
        {"any/z", "/any/z"},
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        EXPECT_EQ("", Text(Download(bmc.At(row.path)))) << row.path;
        expected.emplace_back(row.target);
    }

    std::vector<std::string> targets;
    for (const Json& request : bmc.Requests()) targets.push_back(Member(request, "target"));
    EXPECT_EQ(expected, targets);
}

TEST_F(FileClientDownloadHttps, AsksForHttp11AndSendsTheGivenHeaderLines) {
    const HttpsPeer bmc;

    EXPECT_EQ("",
              Text(Download(bmc.At("/file/10"), {"Accept:application/json", "X-Auth-Token:t"})));

    const std::vector<Json> requests = bmc.Requests();
    ASSERT_EQ(1U, requests.size());
    EXPECT_EQ("GET", Member(requests[0], "method"));
    EXPECT_EQ("HTTP/1.1", Member(requests[0], "protocol"));
    EXPECT_EQ("http/1.1", Member(requests[0], "alpn")) << "the server would have liked h2";
    const Json headers = requests[0].get_child("headers");
    EXPECT_EQ("application/json", Member(headers, "Accept"));
    EXPECT_EQ("t", Member(headers, "X-Auth-Token"));
    EXPECT_EQ("QTVE_TESSEL", Member(headers, "User-Agent"));
    EXPECT_EQ("", Member(headers, "Accept-Encoding"));
}

TEST_F(FileClientDownloadHttps, APasswordIsNotSentWhereTheTokenIsAccepted) {
    const HttpsPeer bmc;
    Uri uri = bmc.At("/account");
    uri.set_auth("admin", "secret");

    EXPECT_EQ("", Text(Download(uri, {"X-Auth-Token:good"})));

    ASSERT_EQ(1U, bmc.Requests().size());
    EXPECT_EQ("", Member(bmc.Requests()[0].get_child("headers"), "Authorization"));
}

TEST_F(FileClientDownloadHttps, APasswordIsSentWhenTheServerAsksForIt) {
    const HttpsPeer bmc;
    Uri uri = bmc.At("/account");
    uri.set_auth("admin", "secret");

    EXPECT_EQ("", Text(Download(uri, {"X-Auth-Token:stale"})));

    const std::vector<Json> requests = bmc.Requests();
    ASSERT_EQ(2U, requests.size());
    EXPECT_EQ("", Member(requests[0].get_child("headers"), "Authorization"));
    EXPECT_EQ("Basic YWRtaW46c2VjcmV0", Member(requests[1].get_child("headers"), "Authorization"));
    EXPECT_EQ(HttpsPeer::FileContent(10), Content(target));
}

TEST_F(FileClientDownloadHttps, APasswordMayHoldAnythingAndBeLong) {
    std::string password = "a\"b'c\nd:e@f/\xC3\xA4%41\\ ";
    password.resize(1000, 'x');
    const HttpsPeer bmc({"--account", "admin:" + password});
    Uri uri = bmc.At("/account");
    uri.set_auth("admin", password);

    EXPECT_EQ("", Text(Download(uri)));
}

TEST_F(FileClientDownloadHttps, AWrongPasswordIsAnErrorWithoutThePassword) {
    const HttpsPeer bmc;
    Uri uri = bmc.At("/account");
    uri.set_auth("admin", "wr0ng");

    EXPECT_EQ("varnex.transfer:1401 The server answered HTTP status 401: access denied",
              Text(Download(uri)));
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, AnAnswerThatIsNotTheFileIsAnErrorAndNeverAFile) {
    const HttpsPeer bmc;
    const struct {
        int status;
        const char* message;
    } rows[] = {
        {202, "The server answered HTTP status 202: not a whole file"},
        {204, "The server answered HTTP status 204: not a whole file"},
        {206, "The server answered HTTP status 206: not a whole file"},
        {300, "The server answered HTTP status 300, a redirect; downloads follow none"},
        {304, "The server answered HTTP status 304, a redirect; downloads follow none"},
        {400, "The server answered HTTP status 400"},
        {401, "The server answered HTTP status 401: access denied"},
        {403, "The server answered HTTP status 403: access denied"},
        {404, "The server answered HTTP status 404"},
        {500, "The server answered HTTP status 500"},
        {503, "The server answered HTTP status 503"},
        {599, "The server answered HTTP status 599"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ("varnex.transfer:" + std::to_string(1000 + row.status) + " " + row.message,
                  Text(Download(bmc.At("/status/" + std::to_string(row.status)))));
        ExpectNothingLeft();
    }
    for (const int status : {201, 203}) {
        EXPECT_EQ("", Text(Download(bmc.At("/status/" + std::to_string(status)))));
    }
}

TEST_F(FileClientDownloadHttps, ARedirectIsNotFollowed) {
    const HttpsPeer bmc;

    EXPECT_EQ(
        "varnex.transfer:1302 The server answered HTTP status 302, a redirect; downloads follow none",
        Text(Download(bmc.At("/redirect"), {"X-Auth-Token:t"})));

    EXPECT_EQ(1U, bmc.Requests().size());
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, AFailureLeavesAnExistingFileAsItIs) {
    const HttpsPeer bmc;
    folder.Write("archive", "earlier");

    EXPECT_NE("", Text(Download(bmc.At("/status/404"))));
    EXPECT_NE("", Text(Download(bmc.At("/cut/100000"))));

    EXPECT_EQ("earlier", Content(target));
    EXPECT_THAT(folder.Names(), ElementsAre("archive"));
}

TEST_F(FileClientDownloadHttps, ACutConnectionIsAnErrorAndLeavesNothing) {
    const HttpsPeer bmc;
    for (const char* path : {"/cut/2", "/cut/5000000", "/cut-chunked/5000000"}) {
        const std::error_code error = Download(bmc.At(path));

        EXPECT_STREQ("varnex.transfer", error.category().name()) << path;
        EXPECT_THAT(error.value(), testing::AnyOf(CURLE_PARTIAL_FILE, CURLE_RECV_ERROR)) << path;
        EXPECT_NE("", error.message());
        ExpectNothingLeft();
    }
}

TEST_F(FileClientDownloadHttps, AServerThatSendsMoreThanItAnnouncedHasNotSentTheFile) {
    const HttpsPeer bmc;
    for (const char* kind : {"/double/", "/more/"}) {
        for (const char* size : {"10", "16384", "5000000"}) {
            EXPECT_EQ("varnex.transfer:18 The server sends more than the " + std::string(size) +
                          " bytes that it announced",
                      Text(Download(bmc.At(kind + std::string(size)))))
                << kind;
            ExpectNothingLeft();
        }
    }
}

TEST_F(FileClientDownloadHttps, ARefusedPortIsAnErrorWithLibcurlsText) {
    const int port = FreePort();

    EXPECT_THAT(Text(Download(Uri("https", "127.0.0.1", static_cast<std::uint16_t>(port), "u",
                                  "s3cret", "/file/1"))),
                AllOf(StartsWith("varnex.transfer:7 Failed to connect to 127.0.0.1 port " +
                                 std::to_string(port)),
                      Not(HasSubstr("s3cret"))));
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, AStalledTransferEndsByItself) {
    Environment("VARNEX_TRANSFER_STALL_TIME", "2");
    const HttpsPeer bmc;
    for (const char* path : {"/stall/5000000", "/hang"}) {
        const Stopwatch watch;

        const std::error_code error = Download(bmc.At(path));

        EXPECT_EQ(28, error.value()) << path;
        EXPECT_EQ(std::errc::timed_out, error);
        EXPECT_GT(watch.Seconds(), 1.5) << path;
        EXPECT_LT(watch.Seconds(), 15) << path;
        ExpectNothingLeft();
    }
}

TEST_F(FileClientDownloadHttps, AServerThatNeverSpeaksEndsWithTheConnectTime) {
    Environment("VARNEX_TRANSFER_CONNECT_TIME", "2");
    const HttpsPeer bmc({"--silent"});
    const Stopwatch watch;

    EXPECT_THAT(Text(Download(bmc.At("/file/1"))), StartsWith("varnex.transfer:28 "));

    EXPECT_LT(watch.Seconds(), 15);
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, ASlowButSteadyTransferIsNotStalled) {
    Environment("VARNEX_TRANSFER_STALL_TIME", "1");
    const HttpsPeer bmc;

    EXPECT_EQ("", Text(Download(bmc.At("/slow/50"))));

    EXPECT_EQ(HttpsPeer::FileContent(50000), Content(target));
}

TEST_F(FileClientDownloadHttps, CertificatesAreNotVerifiedByDefaultAndTheLogSaysSo) {
    const HttpsPeer bmc;
    LogLines log;

    EXPECT_EQ("", Text(Download(bmc.At("/file/1"))));

    EXPECT_THAT(log.Take(), ElementsAre("4 platform/src/file_client: The certificate of 127.0.0.1 "
                                        "is not verified."));
}

TEST_F(FileClientDownloadHttps, ANamedCaIsVerifiedAgainstAndTheLogSaysSo) {
    const HttpsPeer bmc;
    Environment("VARNEX_CA_FILE", bmc.Ca());
    LogLines log;

    EXPECT_EQ("", Text(Download(bmc.At("/file/1"))));

    EXPECT_THAT(log.Take(), ElementsAre("4 platform/src/file_client: The certificate of 127.0.0.1 "
                                        "is verified against " +
                                        bmc.Ca() + "."));
}

TEST_F(FileClientDownloadHttps, ACertificateOfAnotherCaIsRefused) {
    const HttpsPeer bmc;
    Environment("VARNEX_CA_FILE", bmc.OtherCa());

    EXPECT_THAT(Text(Download(bmc.At("/file/1"))),
                StartsWith("varnex.transfer:60 SSL certificate problem: "));
    EXPECT_THAT(bmc.Requests(), IsEmpty());
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, ACertificateOfAnotherHostIsRefusedWhereACaIsNamed) {
    const HttpsPeer bmc({"--name", "other.example"});
    EXPECT_EQ("", Text(Download(bmc.At("/file/1")))) << "not verified";
    std::filesystem::remove(target);

    Environment("VARNEX_CA_FILE", bmc.Ca());

    EXPECT_THAT(Text(Download(bmc.At("/file/1"))), StartsWith("varnex.transfer:60 SSL: "));
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, AMissingCaFileIsAnErrorThatNamesIt) {
    const HttpsPeer bmc;
    Environment("VARNEX_CA_FILE", folder / "absent.pem");

    EXPECT_THAT(Text(Download(bmc.At("/file/1"))),
                AllOf(StartsWith("varnex.transfer:77 "), HasSubstr("absent.pem")));
}

TEST_F(FileClientDownloadHttps, OtherProtocolsAreRefused) {
    const HttpsPeer bmc;
    for (const char* scheme : {"http", "ftp", "file", "scp", "gopher", "xyz"}) {
        EXPECT_THAT(Text(Download(Uri(scheme, "127.0.0.1", bmc.Port(), "", "", "/etc/passwd"))),
                    testing::Eq("varnex.transfer:1 Nothing is downloaded by \"" +
                                std::string(scheme) + "\""));
        ExpectNothingLeft();
    }
}

TEST_F(FileClientDownloadHttps, TheDetailsOfAnErrorStayOnTheThreadThatFailed) {
    const HttpsPeer bmc;
    const std::error_code refused =
        Download(Uri("https", "127.0.0.1", static_cast<std::uint16_t>(FreePort()), "", "", "/"));
    const std::error_code missing = Download(bmc.At("/status/404"));

    std::string elsewhere;
    std::thread([&] { elsewhere = refused.message() + "; " + missing.message(); }).join();

    EXPECT_EQ("Couldn't connect to server; The server answered HTTP status 404", elsewhere);
}

TEST_F(FileClientDownloadHttps, ManyThreadsDownloadAtOnce) {
    const HttpsPeer bmc;
    std::vector<std::thread> threads;
    std::vector<std::string> results(16);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            const std::string file = folder / std::to_string(i);
            const std::string path = i % 4 == 3 ? "/status/404" : "/file/300000";
            results[i] = Text(file_client::download(bmc.At(path), file, NoOption(nullptr)));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(i % 4 == 3 ? "varnex.transfer:1404 The server answered HTTP status 404" : "",
                  results[i]);
        EXPECT_EQ(i % 4 == 3 ? "" : HttpsPeer::FileContent(300000),
                  Content(folder / std::to_string(i)));
    }
}

// A proxy that is a program of its own, as a site has it.
class FileClientDownloadThroughProxy : public FileClientDownloadHttps {
protected:
    void SetUp() override {
        program = Peers() + "/usr/bin/tinyproxy";
        if (Peers().empty() || !Exists(program)) {
            GTEST_SKIP() << "tinyproxy is not unpacked (VARNEX_PEERS)";
        }
        port = FreePort();
        std::ostringstream settings;
        settings << "Port " << port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\n"
                 << "BasicAuth proxyuser pr0xyword\nLogLevel Connect\nLogFile \""
                 << files / "proxy.log"
                 << "\"\n";
        files.Write("tinyproxy.conf", settings.str());
    }
    std::vector<std::string> Command() const {
        return {program, "-d", "-c", files / "tinyproxy.conf"};
    }
    std::string ProxyLog() const { return Content(files / "proxy.log"); }
    std::string Address(const std::string& account) const {
        return "http://" + account + "@127.0.0.1:" + std::to_string(port);
    }

    TempFolder files;
    std::string program;
    int port = 0;
};

TEST_F(FileClientDownloadThroughProxy, TheEnvironmentsProxyHolds) {
    const HttpsPeer bmc;
    const Daemon proxy(Command(), port);
    ASSERT_TRUE(proxy.IsUp());
    Environment("https_proxy", Address("proxyuser:pr0xyword"));

    EXPECT_EQ("", Text(Download(bmc.At("/file/10"))));

    EXPECT_THAT(ProxyLog(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(bmc.Port())));
    ASSERT_EQ(1U, bmc.Requests().size());
    EXPECT_EQ("", Member(bmc.Requests()[0].get_child("headers"), "Proxy-Authorization"));
}

TEST_F(FileClientDownloadThroughProxy, AProxyForEverythingHoldsForSftp) {
    files.Write("file", "content");
    const SftpPeer bmc(files);
    const Daemon proxy(Command(), port);
    ASSERT_TRUE(proxy.IsUp());
    Environment("VARNEX_KNOWN_HOSTS", files / "known_hosts");
    Environment("all_proxy", Address("proxyuser:pr0xyword"));

    EXPECT_EQ("", Text(Download(bmc.At("/file"))));

    EXPECT_EQ("content", Content(target));
    EXPECT_THAT(ProxyLog(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(bmc.Port())));
    EXPECT_EQ(bmc.Name() + " " + bmc.PublicKey() + "\n", Content(files / "known_hosts"));
}

TEST_F(FileClientDownloadThroughProxy, TheEnvironmentsExceptionsHoldToo) {
    const HttpsPeer bmc;
    const Daemon proxy(Command(), port);
    ASSERT_TRUE(proxy.IsUp());
    Environment("https_proxy", Address("proxyuser:pr0xyword"));
    Environment("no_proxy", "127.0.0.1");

    EXPECT_EQ("", Text(Download(bmc.At("/file/10"))));

    EXPECT_THAT(ProxyLog(), Not(HasSubstr("CONNECT 127.0.0.1")));
}

TEST_F(FileClientDownloadThroughProxy, AProxyThatRefusesIsAnErrorWithoutItsPassword) {
    const HttpsPeer bmc;
    const Daemon proxy(Command(), port);
    ASSERT_TRUE(proxy.IsUp());
    Environment("https_proxy", Address("proxyuser:wr0ng"));

    // tinyproxy's word for what others call 407.
    EXPECT_EQ("varnex.transfer:22 The proxy answered HTTP status 401",
              Text(Download(bmc.At("/file/10"))));
    EXPECT_THAT(bmc.Requests(), IsEmpty());
    ExpectNothingLeft();
}

TEST_F(FileClientDownloadHttps, AProxyThatCannotBeUsedIsAnErrorWithoutItsPassword) {
    const HttpsPeer bmc;
    for (const char* proxy : {"xyz://proxyuser:s3cret@127.0.0.1:1", "proxyuser:s3cret@127.0.0.1:1",
                              "proxyuser:s3cret@bad host:1", "proxyuser:s3cret@127.0.0.1:x",
                              "http://proxyuser:s3/cret@127.0.0.1:1"}) {
        Environment("https_proxy", proxy);

        const std::string text = Text(Download(bmc.At("/file/10")));

        EXPECT_THAT(text, AllOf(StartsWith("varnex.transfer:"), Not(HasSubstr("s3")),
                                Not(HasSubstr("cret"))))
            << proxy;
        ExpectNothingLeft();
    }
}

}  // namespace
