// SPDX-License-Identifier: Apache-2.0
// The connection: opening, keeping, renewing, losing it; credentials; time.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support.h"

using namespace Pegasus;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr char kChallenge[] =
    "HTTP/1.1 401 Unauthorized\r\ncontent-length: 0000000000\r\n"
    "WWW-Authenticate: Basic realm=\"host\"\r\n";
constexpr char kClosed[] = "CIMClientMalformedHTTPException: Connection closed by CIM Server.";
constexpr char kTimedOut[] = "ConnectionTimeoutException: connection timed out";
constexpr char kNotConnected[] = "NotConnectedException: not connected";

std::chrono::milliseconds Took(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// One request, one good answer.
void AnswerOnce(Peer& peer) {
    const std::string request = peer.Request();
    peer.Send(WithLength(request, EnumerationXml(kOneInstance)));
}

std::string CannotConnect(unsigned port) {
    return "CannotConnectException: Cannot connect to 127.0.0.1:" + std::to_string(port) +
           ". Connection failed.";
}

// --- connect ---

TEST(PegasusConnect, ItSendsNothing) {
    std::string received = "unset";
    ScriptedServer server({[&](Peer& peer) { received = peer.Request(); }});
    ConnectedClient client(server);
    std::this_thread::sleep_for(50ms);
    client->disconnect();
    while (server.Connections() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ("", received);
}

TEST(PegasusConnect, ARefusedPortCannotBeConnectedTo) {
    const unsigned port = ClosedPort();
    CIMClient client;
    EXPECT_EQ(CannotConnect(port),
              Thrown([&] { client.connect("127.0.0.1", port, "user", "password"); }));
    EXPECT_EQ(kNotConnected, Thrown([&] { client.enumerateInstances("root/cimv2", "ZOR_X"); }));
}

TEST(PegasusConnect, AnUnansweredTcpConnectionCostsTheTimeout) {
    // A full backlog: the kernel drops what comes next.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    ASSERT_EQ(0, ::bind(listener, generic, size));
    ASSERT_EQ(0, ::listen(listener, 0));
    ::getsockname(listener, generic, &size);
    int fillers[4];
    for (int& filler : fillers) {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(filler, generic, size);
    }
    std::this_thread::sleep_for(50ms);
    CIMClient client;
    client.setTimeout(300);
    const auto took = Took([&] {
        EXPECT_EQ(CannotConnect(ntohs(address.sin_port)),
                  Thrown([&] { client.connect("127.0.0.1", ntohs(address.sin_port), "", ""); }));
    });
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    for (const int filler : fillers) ::close(filler);
    ::close(listener);
}

TEST(PegasusConnect, UnknownAndBracketedHostsAreInvalidLocators) {
    CIMClient client;
    for (const char* host : {"[::1]", "no such host"}) {
        EXPECT_EQ("InvalidLocatorException: Invalid locator: " + std::string(host) + ":5988",
                  Thrown([&] { client.connect(host, 5988, "user", "password"); }));
    }
    EXPECT_EQ("InvalidLocatorException: Invalid locator: 127.0.0.1:65536",
              Thrown([&] { client.connect("127.0.0.1", 65536, "user", "password"); }));
}

TEST(PegasusConnect, WithoutAFreeFileDescriptorNoSocketCanBeMade) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers need file descriptors themselves";
#endif
    CIMClient client;
    rlimit kept{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &kept));
    const rlimit none{0, kept.rlim_max};
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &none));
    const std::string plain = Thrown([&] { client.connect("127.0.0.1", 5988, "", ""); });
    const std::string tls =
        Thrown([&] { client.connect("127.0.0.1", 5988, SSLContext("", nullptr), "", ""); });
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &kept));

    EXPECT_EQ("CannotCreateSocketException: cannot create socket", plain);
    EXPECT_EQ("CannotCreateSocketException: cannot create socket", tls);
}

TEST(PegasusConnect, ConnectingTwiceThrows) {
    ScriptedServer server({AnsweringXml(EnumerationXml(""))});
    ConnectedClient client(server);
    EXPECT_EQ("AlreadyConnectedException: already connected",
              Thrown([&] { client->connect("127.0.0.1", server.Port(), "", ""); }));
    EXPECT_EQ(0U, client.Enumerate().size());
}

TEST(PegasusConnect, AnEmptyHostIsLocalhost) {
    std::string request;
    ScriptedServer server({[&](Peer& peer) {
        request = peer.Request();
        peer.Send(WithLength(request, EnumerationXml("")));
    }});
    CIMClient client;
    client.connect("", server.Port(), "", "");
    client.enumerateInstances("root/cimv2", "ZOR_X");
    EXPECT_THAT(request,
                HasSubstr("\r\nHOST: localhost:" + std::to_string(server.Port()) + "\r\n"));
}

TEST(PegasusConnect, AnIpv6AddressIsGivenBareAndSentInBrackets) {
    std::string request;
    ScriptedServer server({[&](Peer& peer) {
                              request = peer.Request();
                              peer.Send(WithLength(request, EnumerationXml("")));
                          }},
                          "::1");
    CIMClient client;
    client.connect("::1", server.Port(), "", "");
    client.enumerateInstances("root/cimv2", "ZOR_X");
    EXPECT_THAT(request, HasSubstr("\r\nHOST: [::1]:" + std::to_string(server.Port()) + "\r\n"));
}

TEST(PegasusDisconnect, RequestsThenThrowAndConnectingAgainWorks) {
    ScriptedServer server({AnsweringXml(EnumerationXml("")), AnsweringXml(EnumerationXml(""))});
    ConnectedClient client(server);
    client->disconnect();
    client->disconnect();
    EXPECT_EQ(kNotConnected, Thrown([&] { client.Enumerate(); }));
    EXPECT_EQ(kNotConnected, Thrown([&] { client.Invoke(); }));
    client->connect("127.0.0.1", server.Port(), "", "");
    EXPECT_EQ("", Thrown([&] { client.Enumerate(); }));
}

TEST(PegasusDisconnect, ThePeerConnectedNextGetsNoCredentialsUnasked) {
    std::string first;
    const auto challenge = [](Peer& peer) {
        peer.Request();
        peer.Send(std::string(kChallenge) + "\r\n");
        AnswerOnce(peer);
        peer.ClientCloses();
    };
    ScriptedServer one({challenge});
    ScriptedServer another({[&](Peer& peer) {
        first = peer.Request();
        peer.Send(WithLength(first, EnumerationXml("")));
    }});
    ConnectedClient client(one);
    client.Enumerate();
    client->disconnect();
    client->connect("127.0.0.1", another.Port(), "user", "password");
    client.Enumerate();
    EXPECT_THAT(first, Not(HasSubstr("Authorization")));
}

// Those that a program started now would inherit.
std::vector<std::string> InheritedDescriptors() {
    std::vector<std::string> names;
    FILE* child = ::popen("exec ls -l /proc/self/fd", "re");
    char line[4096];
    while (child != nullptr && std::fgets(line, sizeof line, child) != nullptr) {
        const char* target = std::strstr(line, "-> ");
        if (target == nullptr) continue;
        if (std::strstr(target, "socket:") != nullptr || std::strstr(target, "anon_inode:")) {
            names.emplace_back(target);
        }
    }
    if (child != nullptr) ::pclose(child);
    return names;
}

TEST(PegasusConnect, AChildOfTheProcessInheritsNoneOfItsDescriptors) {
    const auto context = SelfSigned("some.example");
    ScriptedServer plain({AnsweringXml(EnumerationXml(""))});
    ScriptedServer secured({[&](Peer& peer) {
        if (peer.StartTls(context.get())) AnsweringXml(EnumerationXml(""))(peer);
    }});
    const auto before = InheritedDescriptors();
    ConnectedClient client(plain);
    CIMClient tls;
    tls.setTimeout(30000);
    tls.connect("127.0.0.1", secured.Port(), SSLContext("", nullptr), "", "");
    EXPECT_EQ(before, InheritedDescriptors());
    EXPECT_EQ("", Thrown([&] { client.Enumerate(); }));
    EXPECT_EQ("", Thrown([&] { tls.enumerateInstances("root/cimv2", "ZOR_X"); }));
    EXPECT_EQ(before, InheritedDescriptors());
}

TEST(PegasusRequest, WithoutAConnectionItThrows) {
    CIMClient client;
    EXPECT_EQ(kNotConnected, Thrown([&] { client.enumerateInstances("root/cimv2", "ZOR_X"); }));
}

// --- keeping and renewing ---

TEST(PegasusConnection, OneServesAllRequests) {
    ScriptedServer server({Answering([](const std::string& request) {
        return Chunked(request, EnumerationXml(kOneInstance));
    })});
    ConnectedClient client(server);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(1U, server.Connections());
}

TEST(PegasusConnection, MessageNumbersCountUpThroughTheWholeProcess) {
    std::vector<unsigned long> ids;
    const auto note = Answering([&](const std::string& request) {
        ids.push_back(std::stoul(MessageId(request)));
        return WithLength(request, EnumerationXml(""));
    });
    ScriptedServer server({note});
    ScriptedServer another({note});
    ConnectedClient client(server);
    client.Enumerate();
    client.Enumerate();
    client->disconnect();
    ConnectedClient other(another);
    other.Enumerate();
    ASSERT_EQ(3U, ids.size());
    EXPECT_GE(ids[0], 1000U);
    EXPECT_EQ(ids[0] + 1, ids[1]);
    EXPECT_EQ(ids[0] + 2, ids[2]);
}

TEST(PegasusConnection, ClosedInBetweenItIsRenewedWithoutAWord) {
    ScriptedServer server({AnswerOnce, AnswerOnce, AnswerOnce});
    ConnectedClient client(server);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1U, client.Enumerate().size());
        std::this_thread::sleep_for(50ms);  // the server's end arrives
    }
    EXPECT_EQ(3U, server.Connections());
}

TEST(PegasusConnection, AfterConnectionCloseItIsRenewedWithoutAWord) {
    const auto scene = [](Peer& peer) {
        const std::string request = peer.Request();
        peer.Send(WithLength(request, EnumerationXml(kOneInstance), "Connection: close\r\n"));
        EXPECT_TRUE(peer.ClientCloses());  // though the server does not
    };
    ScriptedServer server({scene, scene});
    ConnectedClient client(server);
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(2U, server.Connections());
}

TEST(PegasusConnection, RenewedItStillCarriesTheCredentials) {
    const auto challenge = [](Peer& peer) {
        peer.Request();
        peer.Send(std::string(kChallenge) + "\r\n");
        AnswerOnce(peer);
    };
    std::string renewed;
    ScriptedServer server({challenge, [&](Peer& peer) {
                               renewed = peer.Request();
                               peer.Send(WithLength(renewed, EnumerationXml("")));
                           }});
    ConnectedClient client(server);
    client.Enumerate();
    std::this_thread::sleep_for(50ms);
    client.Enumerate();
    EXPECT_THAT(renewed, HasSubstr("\r\nAuthorization: Basic "));
}

TEST(PegasusConnection, LostWhileWaitingItThrowsAndTheNextRequestReconnectsWithoutCredentials) {
    std::string after;
    ScriptedServer server({[](Peer& peer) {
                               peer.Request();
                               peer.Send(std::string(kChallenge) + "\r\n");
                               peer.Request();  // with credentials: lost
                           },
                           [&](Peer& peer) {
                               after = peer.Request();
                               peer.Send(WithLength(after, EnumerationXml(kOneInstance)));
                           }});
    ConnectedClient client(server);
    EXPECT_EQ(kClosed, Thrown([&] { client.Enumerate(); }));
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_THAT(after, Not(HasSubstr("Authorization")));
    EXPECT_EQ(2U, server.Connections());
}

TEST(PegasusConnection, AResetIsALossToo) {
    ScriptedServer server({[](Peer& peer) {
                               peer.Request();
                               peer.ResetOnClose();
                           },
                           AnswerOnce});
    ConnectedClient client(server);
    EXPECT_EQ(kClosed, Thrown([&] { client.Enumerate(); }));
    EXPECT_EQ(1U, client.Enumerate().size());
}

TEST(PegasusConnection, ARenewalThatFailsLeavesTheClientUsable) {
    auto server = std::make_unique<ScriptedServer>(std::vector<ScriptedServer::Scene>{AnswerOnce});
    const unsigned port = server->Port();
    ConnectedClient client(*server);
    client.Enumerate();
    server.reset();
    EXPECT_EQ(CannotConnect(port), Thrown([&] { client.Enumerate(); }));
    EXPECT_EQ(CannotConnect(port), Thrown([&] { client.Enumerate(); }));
}

TEST(PegasusConnection, BytesThatNobodyAskedForRenewIt) {
    ScriptedServer server({[](Peer& peer) {
                               AnswerOnce(peer);
                               peer.Send("HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nevil");
                               peer.ClientCloses();
                           },
                           AnswerOnce});
    ConnectedClient client(server);
    EXPECT_EQ(1U, client.Enumerate().size());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(2U, server.Connections());
}

TEST(PegasusConnection, AfterARefusalWithoutLengthItStaysOpen) {
    int count = 0;
    ScriptedServer server({Answering([&](const std::string& request) {
        return count++ == 0 ? "HTTP/1.1 400 Bad Request\r\nCIMError: request-not-valid\r\n"
                              "PGErrorDetail: a%20b\r\n\r\n"
                            : WithLength(request, EnumerationXml(kOneInstance));
    })});
    ConnectedClient client(server);
    const auto took = Took([&] {
        EXPECT_EQ(
            "CIMClientHTTPErrorException: HTTP Error (400 Bad Request): "
            "CIMError = \"request-not-valid\" Detail = \"a b\".",
            Thrown([&] { client.Enumerate(); }));
    });
    EXPECT_LT(took, 1s);  // no end is waited for
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(1U, server.Connections());
}

// --- credentials ---

TEST(PegasusBasic, TheSameMessageGoesAgainWithCredentialsAndLaterOnesCarryThemAtOnce) {
    std::vector<std::string> requests;
    ScriptedServer server({Answering([&](const std::string& request) {
        requests.push_back(request);
        return requests.size() == 1 ? std::string(kChallenge) + "\r\n"
                                    : WithLength(request, EnumerationXml(kOneInstance));
    })});
    ConnectedClient client(server, "user", "pass word");
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(1U, client.Enumerate().size());
    client->disconnect();

    ASSERT_EQ(3U, requests.size());
    EXPECT_THAT(requests[0], Not(HasSubstr("Authorization")));
    EXPECT_THAT(requests[1], HasSubstr("\r\nAuthorization: Basic dXNlcjpwYXNzIHdvcmQ=\r\n\r\n"));
    EXPECT_THAT(requests[2], HasSubstr("\r\nAuthorization: Basic dXNlcjpwYXNzIHdvcmQ=\r\n\r\n"));
    EXPECT_EQ(MessageId(requests[0]), MessageId(requests[1]));
    EXPECT_EQ(1U, server.Connections());
}

TEST(PegasusBasic, AChallengeThatClosesIsAnsweredOnANewConnection) {
    std::string second;
    ScriptedServer server({[](Peer& peer) {
                               peer.Request();
                               peer.Send(std::string(kChallenge) + "Connection: close\r\n\r\n");
                           },
                           [&](Peer& peer) {
                               second = peer.Request();
                               peer.Send(WithLength(second, EnumerationXml(kOneInstance)));
                           }});
    ConnectedClient client(server);
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_THAT(second, HasSubstr("\r\nAuthorization: Basic "));
}

TEST(PegasusBasic, CredentialsGoOutAsOneByteACharacter) {
    struct Row {
        const char* user;
        const char* password;
        const char* base64;
        const char* why;
    };
    const Row rows[] = {{"", "", "Og==", "nothing but the colon"},
                        {"\xC3\xA9", "x", "6Tp4", "U+00E9 is the byte E9"},
                        {"a", "b\"c", "YTpiImM=", "quotes"}};
    for (const Row& row : rows) {
        std::string second;
        ScriptedServer server({[&](Peer& peer) {
            peer.Request();
            peer.Send(std::string(kChallenge) + "\r\n");
            second = peer.Request();
            peer.Send(WithLength(second, EnumerationXml("")));
        }});
        ConnectedClient client(server, row.user, row.password);
        client.Enumerate();
        EXPECT_THAT(second,
                    HasSubstr("\r\nAuthorization: Basic " + std::string(row.base64) + "\r\n"))
            << row.why;
    }
}

TEST(PegasusBasic, WhatCannotBeAnsweredIsAnError) {
    const std::string refused = "CIMClientHTTPErrorException: HTTP Error (401 Unauthorized).";
    const std::string invalid = "CIMClientMalformedHTTPException: Invalid Authorization header";
    struct Row {
        const char* header;
        std::string thrown;
        const char* why;
    };
    const Row rows[] = {
        {"", refused, "no challenge"},
        {"WWW-Authenticate: Digest realm=\"a\", nonce=\"b\"\r\n", refused, "Digest"},
        {"WWW-Authenticate: Basic realm=\"a\"\r\n", refused, "asked twice: wrong credentials"},
        {"WWW-Authenticate: Other realm=\"a\"\r\n", invalid, "another scheme"},
        {"WWW-Authenticate: basic realm=\"a\"\r\n", invalid, "in lower case"},
        {"WWW-Authenticate: Basic realm=a\r\n", invalid, "the realm without quotes"},
        {"WWW-Authenticate: Basic\r\n", invalid, "no realm"},
    };
    for (const Row& row : rows) {
        ScriptedServer server({Answering([&](const std::string&) {
            return "HTTP/1.1 401 Unauthorized\r\ncontent-length: 0\r\n" + std::string(row.header) +
                   "\r\n";
        })});
        ConnectedClient client(server);
        EXPECT_EQ(row.thrown, Thrown([&] { client.Enumerate(); })) << row.why;
    }
}

// --- time ---

TEST(PegasusTimeout, ASilentServerCostsTheTimeoutAndTheNextRequestReconnects) {
    ScriptedServer server({[](Peer& peer) {
                               peer.Request();
                               EXPECT_TRUE(peer.ClientCloses());
                           },
                           AnswerOnce});
    ConnectedClient client(server);
    client->setTimeout(200);
    const auto took = Took([&] { EXPECT_EQ(kTimedOut, Thrown([&] { client.Enumerate(); })); });
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    client->setTimeout(3000);
    EXPECT_EQ(1U, client.Enumerate().size());
    EXPECT_EQ(2U, server.Connections());
}

TEST(PegasusTimeout, BytesThatTrickleInDoNotExtendIt) {
    ScriptedServer server({[](Peer& peer) {
        const std::string request = peer.Request();
        peer.Trickle(WithLength(request, EnumerationXml(kOneInstance)), 20ms);
    }});
    ConnectedClient client(server);
    client->setTimeout(300);
    const auto took = Took([&] { EXPECT_EQ(kTimedOut, Thrown([&] { client.Enumerate(); })); });
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
}

TEST(PegasusTimeout, AnUnfinishedAnswerCostsTheTimeout) {
    ScriptedServer server({[](Peer& peer) {
        peer.Request();
        peer.Send("HTTP/1.1 200 OK\r\ncontent-length: 1000\r\n\r\n<?xml");
        EXPECT_TRUE(peer.ClientCloses());
    }});
    ConnectedClient client(server);
    client->setTimeout(200);
    EXPECT_EQ(kTimedOut, Thrown([&] { client.Enumerate(); }));
}

TEST(PegasusTimeout, AChallengeOnTheKeptConnectionDoesNotRestartIt) {
    ScriptedServer server({[](Peer& peer) {
        peer.Request();
        std::this_thread::sleep_for(200ms);
        peer.Send(std::string(kChallenge) + "\r\n");
        const std::string request = peer.Request();
        std::this_thread::sleep_for(250ms);
        peer.Send(WithLength(request, EnumerationXml(kOneInstance)));
    }});
    ConnectedClient client(server);
    client->setTimeout(350);
    EXPECT_EQ(kTimedOut, Thrown([&] { client.Enumerate(); }));
}

TEST(PegasusTimeout, AChallengeThatClosesRestartsIt) {
    ScriptedServer server({[](Peer& peer) {
                               peer.Request();
                               std::this_thread::sleep_for(400ms);
                               peer.Send(std::string(kChallenge) + "Connection: close\r\n\r\n");
                           },
                           [](Peer& peer) {
                               const std::string request = peer.Request();
                               std::this_thread::sleep_for(400ms);
                               peer.Send(WithLength(request, EnumerationXml(kOneInstance)));
                           }});
    ConnectedClient client(server);
    client->setTimeout(600);
    EXPECT_EQ(1U, client.Enumerate().size());
}

}  // namespace
