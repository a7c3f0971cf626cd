/*
 * Writes one case's settings to a stream as labelled lines, ending with a blank line.
 */
#include "config/case.h"

#include <ostream>

// Never destroyed: the list lives until the process ends, also through a fatal exit.
List<SimulationCase>& SimulationCases = *new List<SimulationCase>;

std::ostream& SimulationCase::Show(std::ostream& out) const {
  // A zero first projectile means a single species, ImplantedAtom; otherwise all N_ATOMS entries
  // are printed, trailing zeros included.
  if (Projectiles[0] == 0) {
    out << "Implanted atom = " << ImplantedAtom << std::endl;
  } else {
    out << "Implanted atoms ";
    for (int k = 0; k < N_ATOMS - 1; ++k) out << Projectiles[k] << ", ";
    out << Projectiles[N_ATOMS - 1] << std::endl;
  }
  out << "Energy         = " << ENERGY << " eV" << std::endl;
  // Either branch leaves the line open, so Divergence follows on the same line.
  if (Miller) {
    out << "DIR            = ";
    PrintVector(out, DIR) << "\t";
  } else {
    out << "Tha, Phi       = " << Tha << ", " << Phi << "\t";
  }
  out << "Divergency     = " << Divergence << std::endl;
  out << "Implants       = " << static_cast<unsigned>(NumberOfImplants) << "\t\t"
      << "Dose           = " << Dose << "at/cm^2" << std::endl;
  out << "DoseSplitting  ";
  if (DoseSplitting) {
    out << "On" << std::endl << "DoseDistribution = ";
    // Zero chunks are skipped and a closing "0.0" is appended; chunks 0.5, 0.5, 0, … print as
    // "0.5,0.5,0.0".
    for (double chunk : DoseDistribution)
      if (chunk != 0.0) out << chunk << ",";
    out << "0.0" << std::endl;
  } else {
    out << "Off" << std::endl;
  }
  out << "Temperature    = " << Temperature << "\t\t"
      << "Rare Event     = " << RareEvent << std::endl;
  out << "RS0            = ";
  // Every layer's RS0 is printed, including layers the run does not use.
  for (double rs0 : RS0) out << rs0 << ",";
  out << "0.0" << std::endl << std::endl;
  return out;
}
