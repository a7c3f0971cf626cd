#include "transport/damage.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/input.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/unwritten.h"

DamageProfile Damage;

namespace {
void Fill(VarHst& histogram, float value) {
  for (float& bin : histogram.Bins) bin = value;
}

bool ReadDamageFile(std::istream& in, VarHst& profile) {
  char mark = 0;
  float min, max, width;
  if (!(in >> mark >> min >> max >> width) || mark != '#') return false;
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(width)) return false;
  if (min != 0.0f || !(max > 0.0f) || std::fabs(width - max * 0.01f) > 1e-3f * width) return false;
  float bins[VarHstBins];
  for (float& bin : bins) {
    double depth, percentage;
    if (!(in >> depth >> bin >> percentage) || !std::isfinite(bin)) return false;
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
  Profile.Init(0.0f, 10.0f);
  Survival.Init(0.0f, 10.0f);
  NewDamage.Init(0.0f, 10.0f);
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
  if (!ReadDamageFile(in, Profile))
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "# Error: DamageProfile::Init, (" + name + ") is not a damage profile\n");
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
  if (Mode == 1) {
    c = std::min(c, CutOffEnergy * Area);
  } else if (mode == 'B') {
    c = DisplacementEnergy * weight * s;
  }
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
      deposited = std::min(deposited, CutOffEnergy * volume);
    } else if (mode == 'B') {
      deposited = DisplacementEnergy * weight;
    }
    Profile.Bins[e] += static_cast<float>(
        (deposited * KinchinPeaseConstant / (DisplacementEnergy * 2.0)) * RecombinationFactor *
        (1.0 - Profile.Bins[e] / AmorphizationDensity) / volume);
  }
  if (Events > 0 && Events % 10000 == 0) SaveAmorph1D();
  ++Events;
}

void DamageProfile::EndIon() {
  Profile.Rescale(0.0f, Survival.Max);
  // A job narrower than the profile (another slave grew it further) is re-binned onto
  // the profile's bins, its factors padded with the neutral 1 and its damage with 0.
  Survival.Rescale(0.0f, Profile.Max, 1.0f);
  NewDamage.Rescale(0.0f, Profile.Max);
  for (int j = 0; j < VarHstBins; ++j) {
    Profile.Bins[j] = Survival.Bins[j] * Profile.Bins[j] + NewDamage.Bins[j];
    Survival.Bins[j] = 1.0f;
    NewDamage.Bins[j] = 0.0f;
  }
  if (Events > 0 && Events % 100 == 0) SaveAmorph1D();
  ++Events;
}

bool WriteAmorph1D(const DamageProfile& damage, const std::string& path) {
  return WriteFileAtomically(path, [&](std::ostream& out) {
    const VarHst& p = damage.Profile;
    out << "# " << p.Min << " " << p.Max << " " << p.mAncho << "\n";
    for (int i = 0; i < VarHstBins; ++i)
      out << static_cast<float>(i) * p.mAncho * 0.1f << " " << p.Bins[i] << " "
          << p.Bins[i] * 100 / damage.AmorphizationDensity << "\n";
    out << "# Distance(nm) defects/A^3  percentage_of_amorphization\n";
    return bool(out);
  });
}

void DamageProfile::SaveAmorph1D() const {
  const std::string path = OutputDir + "/Amorph1D.dat";
  if (!WriteAmorph1D(*this, path)) ReportUnwrittenResult("# I can't write in ", path);
}
