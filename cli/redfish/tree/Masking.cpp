// SPDX-License-Identifier: Apache-2.0
#include "cli/redfish/tree/Masking.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <vector>

#include "LogSink.h"

namespace Kemffdc::Redfish::Tree {
namespace {

namespace json = boost::json;

constexpr char kMask[] = "**********";

// In lower case, of letters and digits alone. docs/redfish-operations.md has the same list.
constexpr const char* kSecretWords[] = {
    "password",      "passwd",     "passphrase", "passcode",   "secret",     "token",
    "community",     "credential", "privatekey", "privacykey", "authkey",    "authenticationkey",
    "encryptionkey", "sharedkey",  "apikey",     "accesskey",  "licensekey", "recoverykey",
    "kgkey",         "keytab",
};
constexpr const char* kSettingNames[] = {"Name", "AttributeName", "Id", "Key"};
constexpr const char* kSettingValues[] = {"Value", "CurrentValue", "DefaultValue", "PendingValue"};

std::string TextOf(const json::object& object, const char* name) {
    const json::value* value = object.if_contains(name);
    const json::string* text = value == nullptr ? nullptr : value->if_string();
    return text == nullptr ? "" : std::string(*text);
}

bool IsMetadata(const std::string& name) { return name.find('@') != std::string::npos; }

// Where a user stands before a host, with a password: "sftp://user:password@host/".
bool MaskAddress(std::string& text) {
    bool masked = false;
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        at += 3;
        const std::size_t end = std::min(text.find_first_of("/?# \t\r\n\"'<>", at), text.size());
        const std::size_t host = text.substr(at, end - at).rfind('@');
        const std::size_t colon = text.substr(at, end - at).find(':');
        if (host == std::string::npos || colon >= host) continue;
        text.replace(at + colon + 1, host - colon - 1, kMask);
        masked = true;
    }
    return masked;
}

class Masking {
public:
    // `secret`: whatever text stands there is one.
    void Visit(json::value& value, bool secret) {
        if (json::object* object = value.if_object()) {
            VisitMembers(*object, secret);
        } else if (json::array* array = value.if_array()) {
            for (json::value& entry : *array) Visit(entry, secret);
        } else if (json::string* text = value.if_string()) {
            VisitText(*text, secret);
        }
    }

    std::uint64_t Count() const { return m_count; }

private:
    void VisitMembers(json::object& object, bool secret) {
        RenameMembers(object);
        const bool setting =
            std::any_of(std::begin(kSettingNames), std::end(kSettingNames),
                        [&object](const char* name) { return IsSecretName(TextOf(object, name)); });
        for (json::key_value_pair& member : object) {
            const std::string name(member.key());
            if (IsMetadata(name)) continue;
            const bool value =
                setting && std::find(std::begin(kSettingValues), std::end(kSettingValues), name) !=
                               std::end(kSettingValues);
            Visit(member.value(), secret || value || IsSecretName(name));
        }
    }

    // A member may even be named so.
    void RenameMembers(json::object& object) {
        std::vector<std::string> names;
        for (const json::key_value_pair& member : object) names.emplace_back(member.key());
        for (const std::string& name : names) {
            const std::string harmless = Varnex::WithoutHiddenSecrets(name);
            if (harmless == name) continue;
            json::value value = std::move(object.at(name));
            object.erase(name);
            object[harmless] = std::move(value);
            ++m_count;
        }
    }

    void VisitText(json::string& value, bool secret) {
        if (value.empty()) return;
        std::string text(value);
        if (secret || text.find("PRIVATE KEY-----") != std::string::npos) {
            text = kMask;
        } else {
            text = Varnex::WithoutHiddenSecrets(text);
            (void)MaskAddress(text);
        }
        if (value == text) return;
        value = text;
        ++m_count;
    }

    std::uint64_t m_count = 0;
};

}  // namespace

bool IsSecretName(const std::string& name) {
    std::string letters;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0) letters += static_cast<char>(std::tolower(byte));
    }
    return std::any_of(
        std::begin(kSecretWords), std::end(kSecretWords),
        [&letters](const char* word) { return letters.find(word) != std::string::npos; });
}

std::uint64_t MaskSecrets(json::value& resource) {
    Masking masking;
    masking.Visit(resource, false);
    return masking.Count();
}

}  // namespace Kemffdc::Redfish::Tree
