// factory_banks: which banks of a set still count as KORG's factory banks.
//
// KORG fills some banks at the factory (protected_banks names them by number), and the tidy and
// Edit my set leave those alone unless the user includes them. A bank of those numbers in which the
// user's set keeps sounds of the user's own is the user's, not KORG's: factory_banks is the one
// answer every caller asks (the protection of an operation's context, the bank views' labels, the
// unused sounds' flags, the room offered in the user's set).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/objects/ref_index.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::set_tidying {

// (kind, device bank id) pairs.
using BankSet = std::set<std::pair<std::string, std::int64_t>>;

// The banks KORG fills at the factory, by number: (kind, device bank id).
BankSet protected_banks(std::string_view platform);

// Whether a Program record plays samples KORG's own sounds never play: a sounding zone names a
// Sampling Mode multisample or a User Sample Bank (a bank id that is none of the keyboard's own).
bool plays_user_samples(ByteView program_record);
// The same for one zone, by its 16-byte field and multisample number: the rule every caller that
// judges a zone asks (a zone on the keyboard's own ROM or factory sample banks is never the user's).
bool zone_plays_user_samples(ByteView field, int number);

// The platform a main file is read as: its header byte, else "duderu" when a Program bank of the
// index holds 4960-byte records, else "nautilus".
std::string pcg_platform(ByteView primary, const ref_index::ReferenceIndex& index);

// The banks of the set in `primary` (indexed as `index`) that still count as KORG's factory banks:
// those protected_banks numbers for its platform, less each bank that holds a sound of the user's
// own (a Program that plays_user_samples, or a Combination every sounding part of which plays one).
BankSet factory_banks(ByteView primary, const ref_index::ReferenceIndex& index);
// The same for a main file alone, indexed here.
BankSet factory_banks_of(ByteView primary);

}  // namespace quorvex::set_tidying
