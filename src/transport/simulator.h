// The run object of a process: the run parameters bound to the input keywords, and the
// engine that runs ion jobs on them (generator, binary collisions with the nuclear
// tables, collision engine, built target, working crystal, current particle and layer,
// ion stack and result list) with the run counters.
#pragma once

#include <cstdint>

#include "config/layer.h"
#include "config/parameters.h"
#include "core/atom.h"
#include "core/list.h"
#include "core/ranmar.h"
#include "target/crystal.h"
#include "target/layers.h"
#include "transport/binary_collision.h"
#include "transport/target.h"

class Simulator {
 public:
  Simulator() = default;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  SimulatorParameters Parameters;

  std::uint32_t ImplantsDone = 0;     // jobs merged (master)
  std::uint32_t Rotations = 0;        // random re-orientations made by the jobs
  std::uint32_t CrowdedTurns = 0;     // amorphous turns kept when every draw was crowded
  std::uint64_t CollisionsTotal = 0;  // collision steps of the merged records (master)
  std::uint32_t RecordsReceived = 0;  // final states merged (master)
  long double PathSum = 0.0L;         // path lengths of the merged records (master)

  Ranmar Rng{1802, 9373};
  BinaryCollision Collider;
  Target Engine;
  LayerStack TargetLayers;
  Crystal CurrentCrystal;
  Particle CurrentParticle;
  Layer CurrentLayer;
  List<Particle> ResultList;
  List<Particle> IonStack;
};

// One job: follows one incident ion or molecule, with its split copies and recoils,
// until nothing is left to follow; the final states are left in the ResultList.
void SimulateIon(Simulator& sim);

// The start of a job: empty result and previous-partner lists, and the beam set-up.
void StartIon(Simulator& sim);
// One step of the head of the ion stack (the stack must not be empty): splitting,
// damage-driven turn, depth limit, layer change, partner search, collision step or free
// flight, step limits, and the end of a one-step turn. Returns false when the level of
// simulation has ended the job.
bool StepIon(Simulator& sim);

// Makes the layer at the depth current (XMin <= depth < XMax: a boundary belongs to the
// deeper layer): its record, a working copy of its crystal, the periods of the
// collision engine and its RS0. A depth in no layer ends the run (405).
void MakeLayerCurrent(Simulator& sim, double depth);

// Draws the direction of an ion around the nominal one (replacing it); returns DivType.
int RandomDivergence(Ranmar& generator, Vector& direction, int DivType, double Divergence);

// An energy of the Gaussian spread (polar method, pairs of draws): energy + sigma x a
// standard normal value, drawn again beyond 5 standard deviations or at or below 0.
double GaussianEnergy(Ranmar& generator, double energy, double sigma);

// The cell coordinates of an absolute position: folded into the cell of the working
// crystal's lattice about its origin, so that the lattice and the density table, which
// is read at absolute positions, agree.
Vector CellPosition(const Simulator& sim, const Vector& absolute);

// The beam set-up of a job: direction, start point, energy, the projectile atoms on the
// ion stack, and the grain orientation of a polycrystalline current layer.
void SetUpIon(Simulator& sim);

// The particles (on the ion stack and finished) that one job may hold while rare-event
// splitting makes copies. Zones that halve the weight each give a job about as many
// copies as zones (at most 20); a single ion that passes all 19 zones of RareEvent 6
// leaves 2^19. Beyond this bound the zones are unsound (placed from too few ions) and the
// run ends with BadRareEvent.
constexpr int MaxJobParticles = 1000000;

// The draws of a turn of amorphous material before the last one is kept.
constexpr int MaxAmorphousTurnDraws = 20;

// The turn of amorphous material (an amorphous layer, or a crystal or grain where the
// damage has amorphized it) after a collision step, so that it is a random medium: the atoms around the last partner are drawn afresh as the cell turned at random
// about that partner (the working sites the shell of its basis site, centred on its
// position; the particle's cell coordinates relative to it), and the turn is drawn again
// while it puts a site where the last partner search found none but the partners it
// took and the candidates it left, the part of its space ahead of the particle, or
// nearer to another partner of the step than the centre's nearest neighbour lies to the
// centre (up to MaxAmorphousTurnDraws draws, then counted in CrowdedTurns). Until the
// next turn the searches take no site of the turned cell in the space the last search
// looked through; the candidates it left ahead of the particle stand there instead.
// Counted in Rotations.
// Only for the particle that made the last step (Target::MadeLastStep), after a
// collision step.
void TurnAmorphousCell(Simulator& sim);

// A polycrystalline layer: the working crystal becomes a grain of random orientation
// around the site nearest to the current particle, kept until the particle leaves the
// layer or the next job draws another.
void DrawGrain(Simulator& sim);
