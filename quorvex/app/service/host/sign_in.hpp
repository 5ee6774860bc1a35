// sign_in: the seven auth.* requests that open, change and close the one current session.
//
// The engine keeps at most one signed-in session; requests carry no session id. The app calls
// only auth.owner_session, which creates the local owner account on a new data folder and opens
// its session without a password; the others serve any client alike.
#pragma once

#include <string>

#include "service/context/dispatcher.hpp"

namespace quorvex {

class HostContext;

inline constexpr const char* OWNER_USERNAME = "owner";
inline constexpr std::size_t OWNER_PASSWORD_BYTES = 24;

// 24 random bytes as URL-safe Base64 without padding (32 characters); never kept or shown.
std::string make_owner_password();

class SignIn {
public:
    explicit SignIn(HostContext& host) : host_(host) {}

    void bind_handlers(Dispatcher& table);
    Json on_auth_needs_setup(const Json& params);
    Json on_auth_create_first_admin(const Json& params);
    Json on_auth_login(const Json& params);
    Json on_auth_dev_login(const Json& params);
    Json on_auth_owner_session(const Json& params);
    Json on_auth_logout(const Json& params);
    Json on_auth_change_password(const Json& params);

private:
    HostContext& host_;
};

}  // namespace quorvex
