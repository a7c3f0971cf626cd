// The collision engine's state: the limits of a transport step, the lattice periods
// that fold positions into the crystal cell, the candidate, partner and previous-
// partner lists, and the two particle records a collision step is built in. It moves
// the head of the ion stack by free flights and by collision steps.
#pragma once

#include <cmath>

#include "config/layer.h"
#include "core/atom.h"
#include "core/crand.h"
#include "core/list.h"
#include "core/vector.h"
#include "target/crystal.h"

class BinaryCollision;

// Folds each cell coordinate once: c - trunc(c / half) x period (a 32-bit truncation).
void FoldIntoCell(Vector& position, const Vector& period, const Vector& half);

// The signs of the thermal displacements: the sequence of the C library's unseeded
// rand(), so every process draws the same signs.
extern CRand ThermalSigns;

// The space a partner search looked through (absolute frame): ahead of Start along the
// unit Dir, farther than From and not farther than To, within a radius of the path.
struct SearchedSpace {
  Vector Start{0.0, 0.0, 0.0};
  Vector Dir{1.0, 0.0, 0.0};
  double From = 0.0, To = 0.0;
  bool Holds(const Vector& point, double radius2) const {
    const Vector r = point - Start;
    const double s = r.Dot(Dir);
    return s > From && s <= To && r.Dot(r) - s * s < radius2;
  }
};

// The candidates that one step can leave for the next turn of an amorphous layer; more
// are forgotten (a step leaves one or two).
constexpr int MaxLeftCandidates = 16;

class Target {
 public:
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Once per process, from the first layer's lattice and the step keywords; GhiLimit
  // arrives raised by the tolerance and is raised once more for the minimum flight.
  void SetParameters(Vector lattice, double interactionRadius, double ghiLimit,
                     double thresholdEnergy, double window);

  // One free flight of the head of the ion stack: it moves, loses energy to the
  // electrons, and leaves the target or stops into the result list.
  void IncrementPosition(List<Particle>& results, List<Particle>& ions, double front, double back,
                         const EDT& density);

  // Where the density table is read: the working crystal's frame, given by the step.
  DensityFrame CellFrame;
  // Folds a cell position into the cell of the working sites (see DensityFrame).
  void Fold(Vector& position) const;

  // Notes a candidate that the step did not keep, at its absolute position.
  void LeaveCandidate(const LatticeSite& site, const Vector& offset) {
    if (LeftCount == MaxLeftCandidates) return;
    Left[LeftCount] = site;
    Left[LeftCount].Pos = site.Pos + offset;
    ++LeftCount;
  }
  // Whether the particle is the one that made the last step, where that step left it.
  bool MadeLastStep(const Particle& particle) const {
    return LastStepKnown && particle.Abs == StepEnd;
  }

  // Electronic loss (eV) of the segment flown from the start particle at the energy.
  long double ElectronicLoss(const EDT& density, const Particle& start, double energy,
                             const Vector& segment);

  // Computes the binary collisions with every candidate and keeps the partners within
  // the window behind the nearest; returns their number (0 without candidates).
  int Phase1(BinaryCollision& collider, double& momentum2, double& energyShare, double& auxSum,
             Vector& direction, Vector& advance);

  // Whether the absolute site position is that of a partner of the previous step: the
  // frame offset of each step is worked out afresh from the particle's absolute and cell
  // positions (and a turn of an amorphous cell re-centres them), so the same site carries
  // the rounding of both; distinct sites lie angstroms apart.
  bool IsPreviousPartner(const Vector& site) const {
    for (auto* previous = PreviousPartners.Begin; previous; previous = previous->Next) {
      const Vector& a = previous->Data;
      if (std::fabs(a.x - site.x) < GeometryTolerance &&
          std::fabs(a.y - site.y) < GeometryTolerance &&
          std::fabs(a.z - site.z) < GeometryTolerance)
        return true;
    }
    return false;
  }

  // One collision step of the head of the ion stack; -1 when no partner was kept.
  int Collide(List<Particle>& results, List<Particle>& ions, BinaryCollision& collider,
              const EDT& density, const Layer& layer);
  // Scales the shares of the moving particle, the recoils and the electrons to E0 and
  // sets the new energy; returns the factor.
  long double EnergyBalance(double momentum2, double energyShare, double electronic);
  // Books every kept partner in the damage profile; displaced ones join the ion stack.
  void MakeRecoils(List<Particle>& ions, long double f, const Layer& layer);
  // Moves the particle to the end of the step, stopping it at the cut-off energy.
  void Makecollision(List<Particle>& results, List<Particle>& ions, const Vector& advance,
                     const Vector& direction);

  List<Particle> Candidates;
  double InteractionRadius = 0.0;
  double MinFlight = 0.0;
  double StopEnergy = 0.0;
  double Window = 0.0;
  List<Particle> Partners;
  List<Vector> PreviousPartners;
  Particle NewState;
  Particle Current;
  Vector HalfPeriod{0.0, 0.0, 0.0};
  Vector Period{0.0, 0.0, 0.0};

  // What the last step leaves to the turn of an amorphous layer's cell (absolute
  // positions): the space its partner search looked through, the candidates there that
  // it did not keep, its last partner (the one whose collision point lies farthest, with
  // its basis site), and where it left the particle (LastStepKnown: in this layer and job).
  SearchedSpace LastSearch;
  LatticeSite Left[MaxLeftCandidates];
  int LeftCount = 0;
  LatticeSite LastPartner;
  Vector StepEnd{0.0, 0.0, 0.0};
  bool LastStepKnown = false;
  // After such a turn, until the next or until another particle steps: the searches take
  // no site of the turned cell in Known, the space the search before the turn looked
  // through; the candidates it left ahead of the particle stand there instead.
  SearchedSpace Known;
  bool KnownActive = false;
  LatticeSite Carried[MaxLeftCandidates];
  int CarriedCount = 0;
};

// Candidates dropped because a partner of the previous step sat at their site.
extern int RepeatedPartners;
// Kept partners summed over the collision steps of a case.
extern long double NSimMean;
