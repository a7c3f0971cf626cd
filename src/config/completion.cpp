// The input road of a process: read the input file, complete and check the run
// description, create the output directory and write the parameter echo.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/checks.h"
#include "config/input.h"
#include "core/fatal.h"
#include "core/files.h"
#include "target/thermal.h"

std::string OutputDir;

namespace {
// Longest input-file argument: the reader's file name holds 255 characters.
constexpr std::size_t FileNameCapacity = 255;

void AddDefaultSpecies() {
  if (AtomSpeciesList.Count == 0) {
    AtomSpeciesList.Add(AtomSpecies("B", 11.0, 5, 519.0));
    AtomSpeciesList.Add(AtomSpecies("Si", 28.086, 14, 519.0));
  }
  if (AtomSpeciesList.Count > N_ATOMS)
    Fatal(ExitStatus::TooManySpecies, "Maximum number of atoms reached. Please recompile.\n");
}

// The second wafer axis, when the input left it unset, for the two usual first axes.
void CompleteFlat(SimulatorParameters& p) {
  if (!(p.FLAT.x == 0.0 && p.FLAT.y == 0.0 && p.FLAT.z == 0.0)) return;
  if (p.ABC == Vector(1.0, 0.0, 0.0)) {
    p.FLAT = Vector(0.0, 1.0, 0.0);
  } else if (p.ABC == Vector(1.0, 1.0, 0.0)) {
    p.FLAT = Vector(0.0, 0.0, 1.0);
  } else {
    Fatal(ExitStatus::InconsistentAxis, "# Error: You must define de Y axe with FLAT token\n");
  }
}

// Appends the chunks of one split case: given chunks as they are, automatic ones from
// 1e14 growing tenfold until one takes the rest; all but the last keep DoseSplitting.
// Within the range of Dose that makes at most six chunks.
void AppendChunks(const SimulationCase& split, List<SimulationCase>& work) {
  SimulationCase W = split;
  double step = 1e14;
  double remaining = W.Dose;
  int i = 0;
  do {
    double d = W.DoseDistribution[i];
    if (d == 0.0) {
      d = step;
      W.DoseDistribution[i] = step;
      remaining -= step;
      step = std::min(remaining, 10 * step);
    } else {
      remaining -= d;
      step = remaining;
    }
    if (remaining < 0.0)
      Fatal(ExitStatus::InconsistentDose,
            "# Error: Dose distribution greater than specified Dose\n");
    W.Dose = d;
    if (remaining == 0.0) W.DoseSplitting = 0;
    ++i;
    work.Add(W);
  } while (remaining > 0.0 && i < MaxDoseChunks);
  Assert(!(remaining > 0.0));
}

void SplitDoses() {
  List<SimulationCase> work;
  for (auto* node = SimulationCases.Begin; node; node = node->Next) {
    if (node->Data.DoseSplitting) {
      AppendChunks(node->Data, work);
    } else {
      work.Add(node->Data);
    }
  }
  SimulationCases.DeleteAll();
  for (auto* node = work.Begin; node; node = node->Next) SimulationCases.Add(node->Data);
  work.DeleteAll();
}

// The echo of Echo::Later, until WriteParameterEcho writes it.
std::string KeptEcho;

void NameOutputDirectory(const char* argument) {
  const char* slash = std::strrchr(argument, '/');
  OutputDir = std::string("D") + (slash ? slash + 1 : argument);
}

void CreateOutputDirectory() {
  if (mkdir(OutputDir.c_str(), 0777) == 0) return;
  int error = errno;
  struct stat status;
  if (error == EEXIST && stat(OutputDir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
  Fatal(ExitStatus::CannotWrite,
        "# Error: ReadInputFile, Can't create the output directory " + OutputDir + ": " +
            (error == EEXIST ? "not a directory" : std::strerror(error)) + "\n");
}
}  // namespace

void ReadInputFile(SimulatorParameters& parameters, Layer& currentLayer, int argc, char* argv[],
                   InputWarnings warnings, Echo echo) {
  SimulationCase currentCase;
  Input input("input_file", 1);
  if (argc < 2 || argv[1] == nullptr)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error, I do not known the name of input file.\n");
  if (std::strlen(argv[1]) > FileNameCapacity)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: ReadInputFile, the input file name is longer than " +
              std::to_string(FileNameCapacity) + " characters\n");
  input.FileName = argv[1];
  input.Warnings = warnings;
  RegisterKeywords(input, parameters, currentCase, currentLayer);
  input.ReadParameters(0);

  AddDefaultSpecies();
  CheckInput(parameters);
  CompleteFlat(parameters);

  parameters.Temperature = currentCase.Temperature;
  Thermal::Init(ThermalTable, AtomSpeciesList, parameters.Therm ? parameters.Temperature : -1.0);

  SplitDoses();

  NameOutputDirectory(argv[1]);
  if (echo != Echo::Never) {
    CreateOutputDirectory();
    input.FileName = OutputDir + "/Parameters.out";
    input.CaseSensitive = 1;
    if (echo == Echo::Now)
      input.WriteParameters();
    else
      KeptEcho = input.ParametersText();
  }

  if (!parameters.HSTFile.empty()) parameters.HSTFile.pop_back();
}

bool WriteParameterEcho() {
  return WriteFileAtomically(OutputDir + "/Parameters.out",
                             [](std::ostream& out) { return bool(out << KeptEcho); });
}

void ReleaseInputRecords() {
  for (auto* node = Layers.Begin; node; node = node->Next) node->Data.Sites.DeleteAll();
  Layers.DeleteAll();
  SimulationCases.DeleteAll();
  AtomSpeciesList.DeleteAll();
}
