// auth_handlers: the seven auth.* requests that open, change and close the one current session.
//
// The engine keeps at most one signed-in session; requests carry no session id. The app calls
// only auth.owner_session, which creates the local owner account on a new data folder and opens
// its session without a password; the others serve any client alike.
#pragma once

#include <string>

namespace quorvex {

class EngineHost;

inline constexpr const char* OWNER_USERNAME = "owner";
inline constexpr std::size_t OWNER_PASSWORD_BYTES = 24;

// 24 random bytes as URL-safe Base64 without padding (32 characters); never kept or shown.
std::string make_owner_password();

void register_auth_handlers(EngineHost& host);

}  // namespace quorvex
