#include "service/auth_handlers.hpp"

#include "service/engine_host.hpp"
#include "service/params.hpp"
#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

namespace {

std::string base64url_without_padding(ByteView bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// A required parameter that must be text, passed on unchanged.
std::string required_text(const Json& params, std::string_view key) {
    const Json& value = required_param(params, key);
    if (!value.is_string()) throw ValueError("params." + std::string(key) + ": expected a text");
    return value.get<std::string>();
}

Json session_reply(const Session& session, bool must_change_password) {
    Json reply = Json::object();
    reply["sessionId"] = session.session_id;
    reply["username"] = session.user.username;
    reply["role"] = session.user.role;
    reply["mustChangePassword"] = must_change_password;
    return reply;
}

Json needs_setup(EngineHost& host, const Json&) {
    Json reply = Json::object();
    reply["needsSetup"] = host.auth().needs_first_run_setup();
    return reply;
}

Json create_first_admin(EngineHost& host, const Json& params) {
    std::string username = required_text(params, "username");
    std::string password = required_text(params, "password");
    User user = host.auth().create_first_admin(username, password);
    Json reply = Json::object();
    reply["username"] = user.username;
    reply["role"] = user.role;
    return reply;
}

Json login(EngineHost& host, const Json& params) {
    std::string username = required_text(params, "username");
    std::string password = required_text(params, "password");
    Session session = host.auth().login(username, password);
    host.session = session;
    host._owner_session = false;
    return session_reply(session, session.user.must_change_password);
}

Json dev_login(EngineHost& host, const Json&) {
    if (!host._developer_machine()) throw AuthError("Developer auto-login is not enabled.");
    Session session = host.auth().dev_login();
    host.session = session;
    host._owner_session = false;
    Json reply = session_reply(session, false);
    reply["devLogin"] = true;
    return reply;
}

Json owner_session(EngineHost& host, const Json&) {
    if (host.auth().needs_first_run_setup()) host.auth().create_first_admin(OWNER_USERNAME, make_owner_password());
    Session session = host.auth().dev_login();
    host.session = session;
    host._owner_session = true;
    Json reply = session_reply(session, false);
    reply["ownerSession"] = true;
    return reply;
}

Json logout(EngineHost& host, const Json&) {
    if (host.session) {
        host.auth().logout(*host.session);
        host.session.reset();
    }
    host._owner_session = false;
    return Json::object();
}

Json change_password(EngineHost& host, const Json& params) {
    host._require_session();
    std::string current = required_text(params, "current");
    std::string new_password = required_text(params, "new");
    host.auth().change_own_password(host.session->user, current, new_password);
    return Json::object();
}

}  // namespace

std::string make_owner_password() { return base64url_without_padding(secure_random_bytes(OWNER_PASSWORD_BYTES)); }

void register_auth_handlers(EngineHost& host) {
    auto bind = [&host](const char* method, Json (*handler)(EngineHost&, const Json&)) {
        host.dispatcher().add(method, [&host, handler](const Json& params) { return handler(host, params); });
    };
    // clang-format off
    bind("auth.change_password", change_password);
    bind("auth.create_first_admin", create_first_admin);
    bind("auth.dev_login", dev_login);
    bind("auth.login", login);
    bind("auth.logout", logout);
    bind("auth.needs_setup", needs_setup);
    bind("auth.owner_session", owner_session);
    // clang-format on
}

}  // namespace quorvex
