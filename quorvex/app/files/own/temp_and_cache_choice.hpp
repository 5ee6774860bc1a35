// temp_and_cache_choice: where the private temporary folder and the cache were chosen to stand
// (own_folder finds them, own_paths.cpp makes the choice): the environment entry naming the one a
// process made for the engine it starts, the places passed over, the cache folder found unusable
// and its stand-in taken after a failed write, and the choice made again, for tests.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace quorvex {

// The environment entry naming the private temporary folder a process made for the engine it
// starts (the app for its engine), which the engine then keeps its temporary files in too.
inline constexpr const char* PRIVATE_TEMP_VARIABLE = "PLEXA_PRIVATE_TEMP";
// Lets go of the private temporary folder found, so that the next own_folder(OwnFolder::Temporary)
// finds it again in the environment as it stands then: for tests that give each case a temporary
// folder of their own. Nothing is removed.
void choose_private_temp_again();

// The places passed over for the private temporary folder before the one it was made in, each
// with why (another account could swap it, its disk is full, it is read-only ...), in a sentence
// for the engine log; none when the first place served, or the folder was named to the process.
std::optional<std::string> private_temp_places_passed_over();

// The sentence that told the cache folder unusable in this run, for the user; none while it serves.
std::optional<std::string> cache_folder_problem();
// A write into the caches' folder failed for `fault` after its file was opened (the disk filled
// as a copy was written, or turned read-only): when the caches were in the cache folder, they go
// to its stand-in from now on, told once as an unusable cache folder is, and true says to write
// the copy again there. False when they were in the stand-in already, or the fault is none of the
// place's: the caller tells the fault as it is.
bool cache_write_failed(const std::exception& fault);
// Forgets that the cache folder was found unusable, so that the next ask judges it again: for
// tests that plant a case's cache and put it back after. Nothing is moved.
void choose_cache_again();

}  // namespace quorvex
