// sign_in_spellings: every spelling a typed secret may come in, sent to every sign-in method
// (accepted or refused), with the texts typed in them: what the engine's log, and every bundle
// made of it, must never hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "utils/json_value.hpp"

namespace quorvex::testkit {

struct SignInSpellings {
    std::vector<std::pair<std::string, Json>> calls;  // method and parameters, in the order sent
    std::vector<std::string> typed;                   // every text typed in them but the account's name
};

// The first administrator "admin" made and signed in, each spelling sent to each method (the
// misspelt methods too), then "admin" signed in again.
inline SignInSpellings sign_in_spellings() {
    SignInSpellings out;
    const std::vector<std::string> methods = {"auth.create_first_admin", "auth.login",    "auth.change_password",
                                              "auth.owner_session",      "auth.dev_login", "auth.logout",
                                              "auth.needs_setup",        "auth_login",     "AUTH.Login"};
    const std::string admin = "Admin-typed-0001";
    out.calls.push_back({"auth.create_first_admin", Json::object({{"username", "admin"}, {"password", admin}})});
    out.typed.push_back(admin);
    out.calls.push_back({"auth.login", Json::object({{"username", "admin"}, {"password", admin}})});
    int n = 0;
    for (const std::string& method : methods) {
        const auto secret = [&] {
            const std::string text = "Typed-" + std::to_string(++n) + "-secret";
            out.typed.push_back(text);
            return text;
        };
        const std::vector<Json> spellings = {
            Json::object({{"username", "admin"}, {"passwd", secret()}}),
            Json::object({{"username", "admin"}, {"pass", secret()}}),
            Json::object({{"username", "admin"}, {"pwd", secret()}}),
            Json::object({{"username", "admin"}, {"form", Json::object({{"pass", secret()}})}}),
            Json::object({{"username", "admin"}, {"password", Json::array({secret(), secret()})}}),
            Json::object({{"username", secret()}, {"password", secret()}}),
            Json::object({{"current", secret()}, {"new", secret()}, {"confirm", secret()}}),
            Json::object({{"username", Json::array({secret()})},
                          {"key", Json::object({{"deeper", Json::array({Json::object({{"p", secret()}})})}})}}),
        };
        for (const Json& params : spellings) out.calls.push_back({method, params});
    }
    out.calls.push_back({"auth.login", Json::object({{"username", "admin"}, {"password", admin}})});
    return out;
}

}  // namespace quorvex::testkit
