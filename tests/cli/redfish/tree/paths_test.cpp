// SPDX-License-Identifier: Apache-2.0
#include "cli/redfish/tree/Paths.h"

#include <gmock/gmock.h>

namespace {

using Kemffdc::Redfish::Tree::FileName;
using Kemffdc::Redfish::Tree::IsLeftOut;
using Kemffdc::Redfish::Tree::IsLeftOutType;
using Kemffdc::Redfish::Tree::TargetOf;

const Kemffdc::Redfish::Tree::Service kService{{"192.0.2.1", false, 443, true}, "198.51.100.7"};

TEST(TreeTarget, IsThePathOfAResource) {
    const struct {
        const char* link;
        const char* path;
    } rows[] = {
        {"/redfish/v1", "/redfish/v1/"},
        {"/redfish/v1/", "/redfish/v1/"},
        {"/redfish/v1/Chassis/", "/redfish/v1/Chassis"},
        {"/redfish/v1/Chassis/1#/Fans/0", "/redfish/v1/Chassis/1"},
        {"https://192.0.2.1:443/redfish/v1/Chassis", "/redfish/v1/Chassis"},
        {"HTTPS://192.0.2.1:443/redfish/v1/Chassis", "/redfish/v1/Chassis"},
        {"https://192.0.2.1/redfish/v1/Chassis", "/redfish/v1/Chassis"},
        {"//192.0.2.1/redfish/v1/Chassis", "/redfish/v1/Chassis"},
        {"https://198.51.100.7/redfish/v1/Chassis", "/redfish/v1/Chassis"},
        {"http://192.0.2.1:443/redfish/v1/Chassis", ""},
        {"https://192.0.2.1/redfish/../etc", ""},
        {"/redfish/v1//Chassis", "/redfish/v1//Chassis"},
        {"https://192.0.2.1:4430/redfish/v1/Chassis", ""},
        {"https://192.0.2.1:443@192.0.2.9/redfish/v1/Chassis", ""},
        {"https://192.0.2.9/redfish/v1/Chassis", ""},
        {"//192.0.2.9/redfish/v1/Chassis", ""},
        {"/redfish/v1/../../etc", ""},
        {"/redfish/v1/a b", ""},
        {"/redfish/v1/A?x=1", ""},
        {"/cgi/x", ""},
        {"redfish/v1/A", ""},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(TargetOf(row.link, kService).path, row.path) << row.link;
    EXPECT_EQ(TargetOf("/redfish/v1/A?$skip=5", kService, true).path, "/redfish/v1/A?$skip=5");
    EXPECT_EQ(TargetOf("/redfish/v1/" + std::string(300, 'x'), kService).path, "");
    EXPECT_EQ(TargetOf("/redfish/v1/" + std::string(100, ':'), kService).path, "")
        << "three bytes each";
}

TEST(TreeFileName, IsThePathOfTheResource) {
    const struct {
        const char* path;
        const char* name;
    } rows[] = {
        {"/redfish/v1/", "redfish/v1/index.json"},
        {"/redfish/v1/Chassis/1", "redfish/v1/Chassis/1/index.json"},
        {"/redfish/v1//Chassis", "redfish/v1/Chassis/index.json"},
        {"/redfish/v1/A?$expand=.", "redfish/v1/A/index.json"},
        {"/redfish/v1/a:b", "redfish/v1/a%3Ab/index.json"},
        {"/redfish/v1/a%20b", "redfish/v1/a%20b/index.json"},
        {"/redfish/v1/.", "redfish/v1/%2E/index.json"},
        {"/redfish/v1/..", "redfish/v1/%2E%2E/index.json"},
        {"/redfish/v1/index.json", "redfish/v1/index%2Ejson/index.json"},
        {"/redfish/v1/page-00002.JSON", "redfish/v1/page-00002%2EJSON/index.json"},
        {"/redfish/v1/a\\..\\b", "redfish/v1/a%5C..%5Cb/index.json"},
    };
    for (const auto& row : rows) EXPECT_EQ(FileName(row.path), row.name);
    EXPECT_EQ(FileName("/redfish/v1/A?$skip=5", 12), "redfish/v1/A/page-00012.json");
}

TEST(TreeLeftOut, IsDecidedByAnyPiece) {
    for (const char* path : {"/redfish/v1/AccountService", "/redfish/v1/ACCOUNTSERVICE/Roles/1",
                             "/redfish/v1/Managers/1/NetworkProtocol/HTTPS/Certificates/1",
                             "/redfish/v1/X/Sessions?$skip=1",
                             "/redfish/v1/Systems/1/SecureBoot/SecureBootDatabases/db"}) {
        EXPECT_TRUE(IsLeftOut(path)) << path;
    }
    for (const char* path : {"/redfish/v1/Chassis/Accounting", "/redfish/v1/Systems/1/SecureBoot",
                             "/redfish/v1/Systems/1/Keyboard"}) {
        EXPECT_FALSE(IsLeftOut(path)) << path;
    }
}

TEST(TreeLeftOut, IsDecidedByTypeToo) {
    for (const char* type :
         {"#ManagerAccount.v1_9_0.ManagerAccount", "#SessionCollection.SessionCollection",
          "#Certificate.v1_5_0.Certificate", "#Key.v1_0_0.Key"}) {
        EXPECT_TRUE(IsLeftOutType(type)) << type;
    }
    for (const char* type :
         {"#Manager.v1_9_0.Manager", "#KeyboardX.v1.KeyboardX", "", "#", "collection"}) {
        EXPECT_FALSE(IsLeftOutType(type)) << type;
    }
}

}  // namespace
