// Starting a program under the file-system model of flushed_only_model.cc,
// for the tests that cut runs short.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro::power_cut {

// How the model ends a run at its moment (KELVARO_CUT_MODE).
enum class Cut { kKill, kDrop, kNames, kTorn, kData };

const char* CutName(Cut cut);
void PrintTo(Cut cut, std::ostream* out);

// The model's exit status at a cut other than a kill.
inline constexpr int kCutStatus = 86;

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Exit {
  int status = -1;  // -1 when a signal ended the process
  int signal = 0;
};

// Whether the run ended as the model ends it at a cut of `cut`.
bool EndedByCut(Cut cut, const Exit& exit);

// Runs `argv` (argv[0] the program's path) in `folder`, with this process's
// environment less the model's variables, LD_PRELOAD and KELVARO_FSYNC, and
// with `variables` set. Standard output and error are appended to `out`.
Exit RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                const Variables& variables, const std::string& out);

}  // namespace kelvaro::power_cut
