// The damage model: the accumulated defect density per depth, saturating at full
// amorphization, and the two per-job histograms whose composition S x D + N gives the
// effect of one job's recoils on a bin of density D. Slaves book recoils into the
// per-job histograms; the master folds every job into the accumulated profile.
#pragma once

#include <string>

#include "core/files.h"
#include "core/varhst.h"

class DamageProfile {
 public:
  DamageProfile();

  // Stores the model parameters of a case; with caseFlag 0 the per-job histograms are
  // reset. A non-empty previous-file name (its closing blank removed once per run) is
  // read into the accumulated profile.
  void Init(double area, int mode, double recombinationFactor, double kinchinPeaseConstant,
            double amorphizationDensity, double cutOffEnergy, double displacementEnergy,
            int caseFlag, std::string& previousFile);

  // Books one recoil at the given depth (A): energy already times the weight (eV);
  // mode 'B' for a displaced recoil, 'I' for one left in place.
  void Add(double depth, double energy, char mode, double weight);

  // The immediate form of Add, applied to the accumulated profile directly.
  void AddDefect(double depth, double energy, char mode, double weight);

  // Master: folds the job of the given number of ions, held in the per-job histograms,
  // into the profile, and writes "Amorph1D.dat" when the job passes a multiple of 100
  // merged ions.
  void EndJob(int ions);

  // Slave: at the end of each ion of its job, composes the ion's per-job histograms into
  // the job's (JobSurvival, JobNewDamage) and folds them into its own profile, which the
  // job's next ion meets; StartJob empties the job's before its first ion.
  void EndSlaveIon();
  void StartJob();

  // Writes "Amorph1D.dat" in the output directory.
  void SaveAmorph1D(Replacement replacement = Replacement::Lasting) const;

  double AmorphousYield = 0.0;
  double DefectYield = 0.0;
  VarHst Profile;
  VarHst Survival;
  VarHst NewDamage;
  // The composition of every ion of the slave's job so far: their S x D + N in one.
  VarHst JobSurvival;
  VarHst JobNewDamage;
  int JobIons = 0;
  double Area = 0.0;
  double CutOffEnergy = 0.0;
  double DisplacementEnergy = 0.0;
  double RecombinationFactor = 0.06;
  double KinchinPeaseConstant = 0.8;
  double AmorphizationDensity = 0.0049968;
  int Mode = 0;
  int Events = 0;

 private:
  void ReadPrevious(const std::string& name);
  bool PreviousNameTrimmed = false;
};

extern DamageProfile Damage;

// Writes the profile file at the given path (temporary file, then rename).
bool WriteAmorph1D(const DamageProfile& damage, const std::string& path,
                   Replacement replacement = Replacement::Lasting);
