// One asymptotic binary collision of the moving particle with a lattice atom, from the
// nuclear pair tables: the collision point, the recoil's direction, momentum and start
// point, and the energy transfer.
#pragma once

#include "core/atom.h"
#include "core/vector.h"
#include "physics/table3d.h"

class BinaryCollision {
 public:
  // Computes the collision of projectile A with partner B: B receives the outcome (its
  // energy as T/E, its Ghi as the collision distance, its direction as the recoil
  // momentum, its start point), A the energy and position after the collision.
  void Compute(Particle& A, Particle& B, double& nearest, double& sum5, double& sum6);

  double E = 0.0;
  double S = 0.0;
  double P = 0.0;
  Vector TargetPos{0.0, 0.0, 0.0};
  Vector ProjectilePos{0.0, 0.0, 0.0};
  Vector Dir{0.0, 0.0, 0.0};
  Vector R{0.0, 0.0, 0.0};
  int ProjectileSpecies = 0;
  int TargetSpecies = 0;
  double Q5 = 0.0;
  TBL Tables;
};
