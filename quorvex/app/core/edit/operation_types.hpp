#pragma once
// Every kind of change a recipe records, registered with the recipe engine under its type name.
// The recipe engine stands below most of the modules that define the kinds, so it cannot gather
// them itself: the engine's shared context, and each test and benchmark program that applies
// recipes without one, registers them once at start.

namespace quorvex::operation_types {

// Registers every kind, and the sample edits' guard. Runs once; later calls do nothing.
void register_all();

}  // namespace quorvex::operation_types
