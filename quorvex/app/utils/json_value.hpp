// json_value: Json as a whole type, for the headers that hold JSON values or build them inline.
// The others name it through json_text.hpp alone: the library's full header is the heaviest part of
// most of the engine's headers.
#pragma once

#include <nlohmann/json.hpp>

#include "utils/json_text.hpp"
