// The input-file reader: the keyword table, each keyword bound to the typed field,
// list or table that its value fills, the reading of a file, the completion of the run
// description and the parameter echo "Parameters.out".
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>

#include "config/atom.h"
#include "config/case.h"
#include "config/layer.h"
#include "config/parameters.h"
#include "core/fatal.h"
#include "core/list.h"

// How a keyword's value is read and stored (codes 0 to 15).
enum class ValueKind : std::uint8_t {
  INTEGER = 0,
  REAL = 1,
  WORD = 2,
  VECTOR = 3,
  LONG = 4,
  ATOM = 5,
  XTAL = 6,
  NEXT_LAYER = 7,
  STRING = 8,
  POTENTIAL = 9,
  NEXT_SIMULATION = 10,
  LAYER_REALS = 11,
  XTAL2 = 12,
  ATOM_LIST = 13,
  BOOLEAN = 14,
  REAL_LIST = 15,
};

// A text field and the number of characters it may hold.
struct TextField {
  std::string* Text = nullptr;
  std::size_t Capacity = TextCapacity;
};
// NEXT_LAYER: the list the current layer is appended to, and the current layer.
struct LayerBlock {
  List<Layer>* Layers = nullptr;
  Layer* Current = nullptr;
};
// NEXT_SIMULATION: the case list and the current case.
struct CaseBlock {
  List<SimulationCase>* Cases = nullptr;
  SimulationCase* Current = nullptr;
};

// Where a keyword's value goes; the alternative always matches the kind:
// INTEGER, LONG, BOOLEAN -> int32; REAL -> double; VECTOR -> Vector; WORD, STRING ->
// TextField; ATOM -> species list; XTAL, XTAL2 -> site list; NEXT_LAYER -> LayerBlock;
// NEXT_SIMULATION -> CaseBlock; POTENTIAL -> table; LAYER_REALS, REAL_LIST -> doubles;
// ATOM_LIST -> ints.
using KeywordStorage = std::variant<std::monostate, std::int32_t*, double*, Vector*, TextField,
                                    List<AtomSpecies>*, List<XtalSite>*, LayerBlock, CaseBlock,
                                    PotentialTable*, std::span<double>, std::span<std::int32_t>>;

// Whether a bound of a range is itself an allowed value.
enum class Bound : std::uint8_t { Included, Excluded };

// The values that a numeric keyword, or one part of a compound value, may take: one
// row of the range table beside the keyword table.
struct KeywordRange {
  const char* Keyword;
  const char* Item;  // the part of a compound value ("Z", "energy"); "" for the whole value
  double Lower;
  Bound LowerBound;
  double Upper;
  Bound UpperBound;
  const char* Unit;  // written after the range in the message; "" for none

  // Finite and within both bounds.
  bool Holds(double value) const;
  // "above 0 and below 8.2e+07 eV", as the message states it.
  std::string Describe() const;
};

struct Keyword {
  std::string Name;  // as written in the file
  ValueKind Kind = ValueKind::REAL;
  KeywordStorage Storage;
  // The ranges of every number of the value, one per item; empty for the kinds that
  // read no number (texts, booleans, block separators).
  std::span<const KeywordRange> Ranges;

  Keyword() = default;
  Keyword(std::string name, ValueKind kind, KeywordStorage storage);

  // The range of an item of the value ("" for the whole value).
  const KeywordRange& Range(const char* item = "") const;

  // The storage as the type that the kind requires.
  template <class T>
  T& As() {
    T* storage = std::get_if<T>(&Storage);
    Assert(storage != nullptr);
    return *storage;
  }
  template <class T>
  const T& As() const {
    const T* storage = std::get_if<T>(&Storage);
    Assert(storage != nullptr);
    return *storage;
  }
};

// Whether the reader writes its warnings (words that resemble a keyword, a repeated
// species symbol): the master shows them; the slaves read the same file silently.
enum class InputWarnings : std::uint8_t { Shown, Silent };

class Input {
 public:
  List<Keyword> Keywords;  // in registration order, the order of the echo
  std::string FileName;
  int CaseSensitive = 1;  // 1: tokens match names exactly; 0: ASCII case ignored
  InputWarnings Warnings = InputWarnings::Shown;

  Input(std::string fileName, int caseSensitive);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();  // frees the keyword table

  void Add(const Keyword& keyword);

  // Reads the whole file into the bound fields; with noAppend 0 the end of the file
  // closes the current layer and the current case. Returns the entries found. A word
  // that is no keyword is skipped, with a warning when it resembles one; a value that
  // cannot be read ends the process with 600, naming its line and keyword. Warnings are
  // also kept to be repeated at the end of the run (config/input_warnings.h).
  int ReadParameters(int noAppend);
  // Writes the echo of every keyword (but XTal2) to FileName, atomically; -1 when the
  // file cannot be written.
  int WriteParameters();
  // The text of that echo.
  std::string ParametersText();

 private:
  // Warns about a skipped word that resembles a keyword; true when it has only a
  // keyword's shape, whose warning waits for a number after it on its line.
  bool WarnIfMeant(const std::string& word, int line) const;
  void WarnSkipped(const std::string& word, int line) const;
};

// One echo line (or block) of a keyword.
std::ostream& WriteKeyword(std::ostream& out, const Keyword& keyword);
// " Filename : ", the name, then every keyword's echo: a diagnostic printer.
std::ostream& Dump(std::ostream& out, Input& input);

// Registers the 77 keywords of the system, bound to the parameter block, the current
// case, the current layer and the process-wide records, each numeric one with its
// ranges (a keyword without them is a broken invariant).
void RegisterKeywords(Input& input, SimulatorParameters& parameters, SimulationCase& currentCase,
                      Layer& currentLayer);

// When the input road writes "Parameters.out": at once, or later by WriteParameterEcho
// (a run's master takes its output directory first, a slave checks that its input is
// its master's), or never: the plot-only mode only reads the results of an earlier run,
// so its output directory is named but neither created nor written.
enum class Echo { Now, Later, Never };

// The input road of every process, after SetDefaults: reads the file named by the
// first argument (its warnings shown or not), completes the run description (default
// species, FLAT, thermal amplitudes, dose splitting), checks it, creates OutputDir,
// writes "Parameters.out" (or keeps its text, Echo::Later; neither, Echo::Never) and
// trims HSTFile. Failures end the process with their message and status.
void ReadInputFile(SimulatorParameters& parameters, Layer& currentLayer, int argc, char* argv[],
                   InputWarnings warnings, Echo echo = Echo::Now);

// Writes the echo that ReadInputFile kept into OutputDir/Parameters.out, atomically;
// false, with the reason in errno, when it cannot.
bool WriteParameterEcho();

// The output directory: "D" followed by the input file name after its last '/'.
extern std::string OutputDir;

// Empties the species, layer (with their sites) and case lists: the owner's release
// of the records that the input road filled.
void ReleaseInputRecords();
