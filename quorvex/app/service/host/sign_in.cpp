/*
 * Turns the auth requests into calls on the sign-in store and the host's session guard. The three
 * requests that sign someone in follow one path: get a Session from the store, open it in the
 * guard, where it replaces any earlier one, and answer with its facts. Creating the first
 * administrator opens no session, so a login has to follow. Changing a password needs an open
 * session, while logout also answers when there is none.
 */
#include "service/host/sign_in.hpp"

#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

namespace {

// Collects bytes in a buffer and takes six bits at a time from the top of those still pending.
// Three bytes make four characters, so 24 make exactly 32. Old bits left in the buffer do no harm,
// since the mask keeps only the six wanted.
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
    // Two or four bits may remain; zeros fill them up on the right. A single byte 0xFF gives 63,
    // then 48, which is "_w".
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// The password flag is a parameter because only a typed login passes on the user's own; the two
// logins without a password send false.
Json session_reply(const Session& session, bool must_change_password) {
    Json reply = Json::object();
    reply["sessionId"] = session.session_id;
    reply["username"] = session.user.username;
    reply["role"] = session.user.role;
    reply["mustChangePassword"] = must_change_password;
    return reply;
}

}  // namespace

namespace {

// A text typed into sign-in (a password, or one typed into the name's field), wiped when the
// request is done with it.
struct TypedText {
    std::string text;
    // Runs as well when a handler leaves by an exception, such as a refused login. The handlers'
    // objects are const, but a destructor may still change what it destroys.
    ~TypedText() { wipe_text(text); }
};

}  // namespace

Json SignIn::on_auth_needs_setup(const Json&) {
    Json reply = Json::object();
    reply["needsSetup"] = host_.auth().needs_first_run_setup();
    return reply;
}

Json SignIn::on_auth_create_first_admin(const Json& params) {
    const TypedText username{required_text(params, "username")};
    const TypedText password{required_text(params, "password")};
    User user = host_.auth().create_first_admin(username.text, password.text);
    Json reply = Json::object();
    reply["username"] = user.username;
    reply["role"] = user.role;
    return reply;
}

Json SignIn::on_auth_login(const Json& params) {
    const TypedText username{required_text(params, "username")};
    const TypedText password{required_text(params, "password")};
    Session session = host_.auth().login(username.text, password.text);
    // The guard gets a copy, as the reply below still reads this session.
    host_.sessions().open(session, false);
    return session_reply(session, session.user.must_change_password);
}

Json SignIn::on_auth_dev_login(const Json&) {
    // Asked at each request, so removing the flag file stops the next developer login; a session
    // already open is not closed by it.
    if (!host_.developer_machine()) throw AuthError("Developer auto-login is not enabled.");
    Session session = host_.auth().dev_login();
    host_.sessions().open(session, false);
    Json reply = session_reply(session, false);
    reply["devLogin"] = true;
    return reply;
}

Json SignIn::on_auth_owner_session(const Json&) {
    // Only a folder with no account yet gets the owner. The random password goes straight to the
    // store and is not in the reply; later calls skip this step.
    if (host_.auth().needs_first_run_setup()) host_.auth().create_first_admin(OWNER_USERNAME, make_owner_password());
    Session session = host_.auth().dev_login();
    // True marks an owner session, which the guard passes on to its expiry test until the next
    // open or close.
    host_.sessions().open(session, true);
    Json reply = session_reply(session, false);
    reply["ownerSession"] = true;
    return reply;
}

Json SignIn::on_auth_logout(const Json&) {
    // Comes before close(), which clears the session the store needs here.
    if (const std::optional<Session>& session = host_.sessions().current()) host_.auth().logout(*session);
    host_.sessions().close();
    return Json::object();
}

Json SignIn::on_auth_change_password(const Json& params) {
    host_.sessions().require_session();
    const TypedText current{required_text(params, "current")};
    const TypedText new_password{required_text(params, "new")};
    host_.auth().change_own_password(host_.sessions().current()->user, current.text, new_password.text);
    return Json::object();
}

std::string make_owner_password() { return base64url_without_padding(secure_random_bytes(OWNER_PASSWORD_BYTES)); }

void SignIn::bind_handlers(Dispatcher& table) {
    table.bind("auth.change_password", *this, &SignIn::on_auth_change_password);
    table.bind("auth.create_first_admin", *this, &SignIn::on_auth_create_first_admin);
    table.bind("auth.dev_login", *this, &SignIn::on_auth_dev_login);
    table.bind("auth.login", *this, &SignIn::on_auth_login);
    table.bind("auth.logout", *this, &SignIn::on_auth_logout);
    table.bind("auth.needs_setup", *this, &SignIn::on_auth_needs_setup);
    table.bind("auth.owner_session", *this, &SignIn::on_auth_owner_session);
}

}  // namespace quorvex
