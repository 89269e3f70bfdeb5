// The export fuzz harness: an input is a series of calls, each a 32-bit
// selector naming an export of the interface followed by the bytes its
// arguments are framed from. The table of exports and their argument types
// is generated from the interface description, so every export is reached
// without code of its own. A call traps when the fault count moves or when
// it answers status 2 for anything but a refused argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vntfuzz {

// Runs one input; handles made by its calls are freed before it returns.
void run_input(const std::uint8_t* data, std::size_t size);

// The context names of every export the table holds.
std::vector<std::string> export_names();

// The context names of the exports called so far in this process.
std::vector<std::string> called_names();

// The selector of the export with this context name.
std::uint32_t selector_of(const std::string& name);

}  // namespace vntfuzz
