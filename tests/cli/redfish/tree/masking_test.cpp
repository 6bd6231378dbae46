// SPDX-License-Identifier: Apache-2.0
#include "cli/redfish/tree/Masking.h"

#include <gmock/gmock.h>

#include <boost/json.hpp>

#include "LogSink.h"

namespace {

using Kemffdc::Redfish::Tree::IsSecretName;
using Kemffdc::Redfish::Tree::MaskSecrets;

std::string Masked(const std::string& text) {
    boost::json::value value = boost::json::parse(text);
    (void)MaskSecrets(value);
    return boost::json::serialize(value);
}

TEST(TreeMasking, NamesOfSecrets) {
    for (const char* name : {"Password", "AdminPassword", "SNMP.1.AgentCommunity", "private_key",
                             "AuthToken", "CHAPSecret", "EncryptionKey", "IPMI-KG-Key"}) {
        EXPECT_TRUE(IsSecretName(name)) << name;
    }
    for (const char* name :
         {"", "Name", "KeyManagement", "Keyboard", "PublicKey", "SerialNumber"}) {
        EXPECT_FALSE(IsSecretName(name)) << name;
    }
}

TEST(TreeMasking, TextsOfSuchMembersAndBelowThem) {
    const struct {
        const char* text;
        const char* masked;
        const char* why;
    } rows[] = {
        {R"({"Password":"abc"})", R"({"Password":"**********"})", "a member"},
        {R"({"Password":null,"A":""})", R"({"Password":null,"A":""})", "nothing there"},
        {R"({"MinPasswordLength":8,"PasswordSet":true})",
         R"({"MinPasswordLength":8,"PasswordSet":true})", "no text"},
        {R"({"CommunityNames":["a","b"]})", R"({"CommunityNames":["**********","**********"]})",
         "a list"},
        {R"({"Token":{"Value":{"X":"a"}}})", R"({"Token":{"Value":{"X":"**********"}}})",
         "below it"},
        {R"({"Tokens":{"@odata.id":"/redfish/v1/T"}})",
         R"({"Tokens":{"@odata.id":"/redfish/v1/T"}})", "a link"},
        {R"({"Password@Redfish.Required":"x"})", R"({"Password@Redfish.Required":"x"})",
         "an annotation"},
        {R"({"AttributeName":"SysPassword","CurrentValue":"a","X":"b"})",
         R"({"AttributeName":"SysPassword","CurrentValue":"**********","X":"b"})", "a setting"},
        {R"({"U":"sftp://me:abc@host/x and https://a:b@c"})",
         R"({"U":"sftp://me:**********@host/x and https://a:**********@c"})", "addresses"},
        {R"({"U":"https://host/a:b@c"})", R"({"U":"https://host/a:b@c"})", "no user in it"},
        {R"({"X":"-----BEGIN PRIVATE KEY-----\nabc"})", R"({"X":"**********"})", "a key"},
    };
    for (const auto& row : rows) EXPECT_EQ(Masked(row.text), row.masked) << row.why;
}

TEST(TreeMasking, WhatTheToolItselfHasAsASecret) {
    Varnex::HideInLog("the-runs-own-secret");
    EXPECT_EQ(Masked(R"(["login with the-runs-own-secret"])"), R"(["login with **********"])");
    EXPECT_EQ(Masked(R"({"the-runs-own-secret":1,"@odata.id":"/redfish/v1/A"})"),
              R"({"@odata.id":"/redfish/v1/A","**********":1})");
}

TEST(TreeMasking, Counts) {
    boost::json::value value = boost::json::parse(R"([{"Secret":"a"},{"Secret":["b","c"]},"d"])");
    EXPECT_EQ(MaskSecrets(value), 3U);
}

}  // namespace
