#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Applying an unpacked update package (ProgramsPackage.h) on a relaunch. The running velmor ends
// as on any quit and then becomes, under the same process id, the one that finishes the update:
// it exchanges the unpacked folder with the programs' folder, starts the new velmor and waits for
// its word that its main window came up. When the new one ends, cannot start or says nothing in
// time, the old folder is put back, the reason written to the outcome file, and the old velmor
// started again in its place.
namespace VELMOR::SHELL {

struct ProgramsUpdate {
  std::string programs;           // the programs' folder velmor runs from
  std::string staged;             // the unpacked new folder beside it
  std::string version;            // the version the new folder holds
  std::string outcomeFile;        // where a failed update's reason goes (JSON: version, reason)
  std::vector<std::string> args;  // velmor's command line after the program's name
};

// The option that starts velmor as the one finishing an update, first on its command line.
inline constexpr char kFinishUpdateOption[] = "--finish-update";
// The outcome file's name in the log folder, where the page reads why an update was rolled back.
inline constexpr char kUpdateOutcomeFile[] = "update-outcome.json";
// The environment entry that names the new velmor's descriptor for its "up" word.
inline constexpr char kUpdateReportFdVar[] = "VELMOR_UPDATE_REPORT_FD";

// The update an argv (argv[0] first) asks to finish, or nothing when argv[1] is not the option.
std::optional<ProgramsUpdate> parseFinishUpdate(int argc, char** argv);
std::vector<std::string> finishUpdateArguments(const ProgramsUpdate& update);

// Finishes `update` as described above; never returns. Descriptors above 2 are closed first.
[[noreturn]] void finishUpdate(const ProgramsUpdate& update, std::chrono::milliseconds upWithin);

// Replaces the process with velmor of `update.programs` finishing `update`. Returns only when the
// exec failed, with its reason.
std::string execFinishUpdate(const ProgramsUpdate& update);

// In the new velmor: takes the report descriptor named in the environment (kept from children,
// the entry removed), so that reportUpdateUp() can say the update came up. Call first in main.
void takeUpdateReport();
// Says once that this velmor came up, when it was started to finish an update.
void reportUpdateUp();

// The update an earlier step staged for the relaunch, if any (one per process).
void stageUpdate(ProgramsUpdate update);
const std::optional<ProgramsUpdate>& stagedUpdate();
// Forgets the staged update and removes its unpacked folder (a quit without the relaunch, or a
// later install that failed).
void dropStagedUpdate();
// The relaunch asks for the staged update to be finished once the application has ended.
void requestFinishOnExit();
bool finishOnExitRequested();

}  // namespace VELMOR::SHELL
