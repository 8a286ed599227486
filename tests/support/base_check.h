// Structural checks of a base on disk, by format, for the tests of
// interrupted runs: what any reader may meet at any moment, and what a base
// must look like once it has been opened again after a stop.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// What would trip a reader of the base as it stands, also right after a run
// stopped anywhere: a Squish index record, chain or tail field pointing at
// a frame that is not what it claims to be (beyond what a write cut short
// leaves: see CheckSquishReadableAfterCut); a JAM index record reaching
// anything but a live header of its number with its text in the text file
// (but for a deleted slot whose write was cut inside its eight bytes);
// a *.MSG message file shorter than its header.
std::vector<std::string> ReaderProblems(const std::string& id);

// The whole structure: the Squish chains, free chain, index and counters
// agree; JAM ActiveMsgs counts the live records, the headers lie end to end
// up to the end of the header file (no torn header left for the next one
// to be appended behind) and every header that no record reaches carries
// the deleted bit; the *.MSG rules above, and no
// temporary file of a new message is left behind.
std::vector<std::string> StructureProblems(const std::string& id);

}  // namespace testing_support
