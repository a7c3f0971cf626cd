#include "transport/damage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/input.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/number_text.h"
#include "core/number_writer.h"
#include "core/unwritten.h"

DamageProfile Damage;

namespace {
void Fill(VarHst& histogram, float value) {
  for (float& bin : histogram.Bins) bin = value;
}

// A damage profile file is a few kilobytes; reading stops past this size (a device
// given as the file must not fill the memory).
constexpr std::size_t MaxDamageFileBytes = 1 << 20;
// A bin may lie this share above the amorphization density: the file rounds to six
// significant digits, and the profile is kept in single precision.
constexpr double SaturationRounding = 1e-5;

std::string Shown(std::string_view word) {
  std::string shown(word.substr(0, 40));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

// Reads the profile that SaveAmorph1D writes: the header "# min max width", then 100
// rows "depth density percentage", of which the densities are kept; each must be
// finite, at least 0 and at most the amorphization density (defects per A^3). On a
// failure the profile is unchanged and the reason names the line.
bool ReadDamageFile(std::istream& in, VarHst& profile, double amorphizationDensity,
                    std::string& reason) {
  std::string text(MaxDamageFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MaxDamageFileBytes) {
    reason = "it is longer than 1 MiB, which no damage profile is";
    return false;
  }
  NumberText numbers(text.data(), text.data() + text.size());
  auto fail = [&](const std::string& why) {
    reason = "line " + std::to_string(numbers.Line()) + ": " + why;
    return false;
  };
  // The header's mark may stand alone or before the first number.
  std::string_view mark = numbers.Word();
  if (mark.empty() || mark.front() != '#') return fail("the header \"# 0 max width\" is missing");
  float header[3];
  int read = 0;
  if (mark.size() > 1) {
    double value;
    const std::string first(mark.substr(1));
    NumberText alone(first.data(), first.data() + first.size());
    if (!alone.Next(value) || !alone.AtEnd())
      return fail("the header \"# 0 max width\" is missing");
    header[read++] = static_cast<float>(value);
  }
  for (; read < 3; ++read) {
    double value;
    if (!numbers.Next(value)) return fail("the header \"# 0 max width\" is missing");
    header[read] = static_cast<float>(value);
  }
  const float min = header[0], max = header[1], width = header[2];
  if (min != 0.0f || !(max > 0.0f) || !std::isfinite(max) ||
      std::fabs(width - max * 0.01f) > 1e-3f * width)
    return fail("the header's range must start at 0 with a width of a hundredth of its end");
  float bins[VarHstBins];
  int previousLine = numbers.Line();
  for (int row = 0; row < VarHstBins; ++row) {
    double values[3];
    int rowLine = 0;
    for (double& value : values) {
      const bool read = numbers.Next(value);
      if (&value == values) rowLine = numbers.Line();
      if (!read)
        return fail(numbers.LastWord().empty()
                        ? "the file ends after " + std::to_string(row) + " of the " +
                              std::to_string(VarHstBins) + " rows"
                        : "\"" + Shown(numbers.LastWord()) + "\" is not a finite number");
      if (numbers.Line() != rowLine || rowLine == previousLine)
        return fail("a row holds the three numbers depth, density and percentage");
    }
    previousLine = rowLine;
    const double density = values[1];
    if (density < 0.0) return fail("the defect density " + MessageNumber(density) + " is negative");
    if (density > amorphizationDensity * (1.0 + SaturationRounding))
      return fail("the defect density " + MessageNumber(density) +
                  " defects/A^3 is above the amorphization density " +
                  MessageNumber(amorphizationDensity) + " (AmorphizationDensity " +
                  MessageNumber(amorphizationDensity * 1e24) + " at/cm^3)");
    bins[row] = static_cast<float>(density);
  }
  profile.Min = min;
  profile.Max = max;
  profile.mAncho = width;
  for (int i = 0; i < VarHstBins; ++i) profile.Bins[i] = bins[i];
  return true;
}
}  // namespace

DamageProfile::DamageProfile() {
  Fill(Profile, 0.0f);
  Fill(Survival, 1.0f);
  Fill(NewDamage, 0.0f);
  Fill(JobSurvival, 1.0f);
  Fill(JobNewDamage, 0.0f);
  Profile.Init(0.0f, 10.0f);
  Survival.Init(0.0f, 10.0f);
  NewDamage.Init(0.0f, 10.0f);
  JobSurvival.Init(0.0f, 10.0f);
  JobNewDamage.Init(0.0f, 10.0f);
}

void DamageProfile::Init(double area, int mode, double recombinationFactor,
                         double kinchinPeaseConstant, double amorphizationDensity,
                         double cutOffEnergy, double displacementEnergy, int caseFlag,
                         std::string& previousFile) {
  Area = area;
  Mode = mode;
  RecombinationFactor = recombinationFactor;
  KinchinPeaseConstant = kinchinPeaseConstant;
  AmorphizationDensity = amorphizationDensity;
  CutOffEnergy = cutOffEnergy;
  DisplacementEnergy = displacementEnergy;
  DefectYield = RecombinationFactor * (KinchinPeaseConstant / (2.0 * DisplacementEnergy)) / Area;
  AmorphousYield = DefectYield / AmorphizationDensity;
  if (caseFlag == 0) {
    Fill(Survival, 1.0f);
    Fill(NewDamage, 0.0f);
  }
  if (previousFile.empty()) return;
  if (!PreviousNameTrimmed) {
    previousFile.pop_back();  // the blank that closes every bracketed text value
    PreviousNameTrimmed = true;
  }
  ReadPrevious(previousFile);
}

void DamageProfile::ReadPrevious(const std::string& name) {
  std::ifstream in(name);
  if (!in) Fatal(ExitStatus::BadArgumentOrUnreadableFile, "# I can't open (" + name + ")\n");
  std::cout << "# Reading (" << name << ")\n";
  std::string reason;
  if (!ReadDamageFile(in, Profile, AmorphizationDensity, reason))
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: DamageProfile::Init, (" + name + ") is not a damage profile: " + reason + "\n");
  for (VarHst* job : {&Survival, &NewDamage}) {
    job->Min = Profile.Min;
    job->Max = Profile.Max;
    job->mAncho = Profile.mAncho;
  }
}

void DamageProfile::Add(double depth, double energy, char mode, double weight) {
  const float x = static_cast<float>(depth);
  // One index for both per-job histograms: they grow together and keep one layout.
  const int e = Survival.Locate(x, 1.0f);
  if (e < 0) return;
  NewDamage.Rescale(Survival.Min, Survival.Max);
  const double s = 1.0 / Survival.mAncho;
  double c = energy * s;
  // The cap bounds the event's own energy density, then the weight scales it: a cap
  // applied to the weighed energy would depend on the number of implants of the dose.
  if (Mode == 1) {
    c = std::min(c, CutOffEnergy * Area * weight);
  } else if (mode == 'B') {
    c = DisplacementEnergy * weight * s;
  }
  // One event amorphizes at most its whole bin: a heavier one (a large weight) would
  // take the bin past the amorphization density.
  if (AmorphousYield * c > 1.0) c = 1.0 / AmorphousYield;
  const double keep = 1.0 - AmorphousYield * c;
  Survival.Bins[e] = static_cast<float>(Survival.Bins[e] * keep);
  NewDamage.Bins[e] = static_cast<float>(NewDamage.Bins[e] * keep + DefectYield * c);
}

void DamageProfile::AddDefect(double depth, double energy, char mode, double weight) {
  const int e = Profile.Locate(static_cast<float>(depth));
  if (e >= 0) {
    const double volume = Profile.mAncho * Area;
    double deposited = energy;
    if (Mode == 1) {
      deposited = std::min(deposited, CutOffEnergy * volume * weight);
    } else if (mode == 'B') {
      deposited = DisplacementEnergy * weight;
    }
    // At most the whole bin amorphized, as in Add.
    if (AmorphousYield * deposited > Profile.mAncho) deposited = Profile.mAncho / AmorphousYield;
    Profile.Bins[e] += static_cast<float>(
        (deposited * KinchinPeaseConstant / (DisplacementEnergy * 2.0)) * RecombinationFactor *
        (1.0 - Profile.Bins[e] / AmorphizationDensity) / volume);
  }
  if (Events > 0 && Events % 10000 == 0) SaveAmorph1D(Replacement::Interim);
  ++Events;
}

namespace {
// profile := survival x profile + damage, on the wider of the two ranges. A job narrower
// than the profile (another slave grew it further) is re-binned onto the profile's bins,
// its factors padded with the neutral 1 and its damage with 0.
void Fold(VarHst& profile, VarHst& survival, VarHst& damage) {
  profile.Rescale(0.0f, survival.Max);
  survival.Rescale(0.0f, profile.Max, 1.0f);
  damage.Rescale(0.0f, profile.Max);
  for (int j = 0; j < VarHstBins; ++j)
    profile.Bins[j] = survival.Bins[j] * profile.Bins[j] + damage.Bins[j];
}

void Reset(VarHst& survival, VarHst& damage) {
  for (int j = 0; j < VarHstBins; ++j) {
    survival.Bins[j] = 1.0f;
    damage.Bins[j] = 0.0f;
  }
}
}  // namespace

void DamageProfile::EndJob(int ions) {
  Fold(Profile, Survival, NewDamage);
  Reset(Survival, NewDamage);
  // The 101st, 201st, ... merged ion writes the file, at the end of its job.
  const int first = std::max(Events, 1), last = Events + ions - 1;
  if (last >= first && last / 100 > (first - 1) / 100) SaveAmorph1D(Replacement::Interim);
  Events += ions;
}

void DamageProfile::StartJob() {
  JobIons = 0;
  Fill(JobSurvival, 1.0f);
  Fill(JobNewDamage, 0.0f);
}

void DamageProfile::EndSlaveIon() {
  // The ion's histograms keep their own range (the next ion books on the bins it has
  // grown to), as in a slave that is sent the master's profile after every ion.
  VarHst survival = Survival, damage = NewDamage;
  Reset(Survival, NewDamage);
  if (JobIons == 0) {
    // The first ion's histograms are the job's as they stand (the same bits as a job of
    // one ion).
    JobSurvival = survival;
    JobNewDamage = damage;
  } else {
    // (S2, N2) after (S1, N1): S2 x (S1 x D + N1) + N2 = (S2 S1) x D + (S2 N1 + N2).
    JobSurvival.Rescale(0.0f, survival.Max, 1.0f);
    JobNewDamage.Rescale(0.0f, survival.Max);
    survival.Rescale(0.0f, JobSurvival.Max, 1.0f);
    damage.Rescale(0.0f, JobSurvival.Max);
    for (int j = 0; j < VarHstBins; ++j) {
      JobNewDamage.Bins[j] = survival.Bins[j] * JobNewDamage.Bins[j] + damage.Bins[j];
      JobSurvival.Bins[j] = survival.Bins[j] * JobSurvival.Bins[j];
    }
  }
  ++JobIons;
  Fold(Profile, survival, damage);
}

bool WriteAmorph1D(const DamageProfile& damage, const std::string& path, Replacement replacement) {
  const VarHst& p = damage.Profile;
  NumberWriter text;
  text << "# " << p.Min << " " << p.Max << " " << p.mAncho << "\n";
  for (int i = 0; i < VarHstBins; ++i)
    text << static_cast<float>(i) * p.mAncho * 0.1f << " " << p.Bins[i] << " "
         << p.Bins[i] * 100 / damage.AmorphizationDensity << "\n";
  text << "# Distance(nm) defects/A^3  percentage_of_amorphization\n";
  return WriteFileAtomically(path, text.Text, replacement);
}

void DamageProfile::SaveAmorph1D(Replacement replacement) const {
  const std::string path = OutputDir + "/Amorph1D.dat";
  if (!WriteAmorph1D(*this, path, replacement)) ReportUnwrittenResult("# I can't write in ", path);
}
