// donor_library: the requests about imported (donor) sets: importing, listing, their files.
#pragma once

#include <string_view>

namespace quorvex {

class EngineHost;


// donor.import, donor.list, donor.files.
void register_donor_handlers(EngineHost& host);

}  // namespace quorvex
