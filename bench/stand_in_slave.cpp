// A stand-in slave for the benchmark of the master alone (bench/master_bench.sh): it
// takes its seeds and the replies after them like a slave and then answers every reply
// at once with the next job of the ions the reply asks for, in the messages of the real
// protocol, so that the master is the only work of the run. Each ion is one boron atom
// stopped at a depth drawn around 40 A with a thin deep tail and a few back-scattered
// ones, roughly the final states of B 1 keV in amorphous silicon; a job has one damage
// increment in a fixed range.

// pvm3.h uses FILE without declaring it.
// clang-format off
#include <cstdio>
#include <pvm3.h>
// clang-format on

#include <unistd.h>

#include <cmath>

#include "core/ranmar.h"
#include "driver/messages.h"

namespace {
Particle FinalState(Ranmar& random) {
  Particle p;
  p.Site.Species = 1;
  p.Status = IMPLANTED_ION;
  const double depth = 40.0 * -std::log(random.Draw() * random.Draw() + 1e-12) / 2.0;
  const double tail = random.Draw() < 1e-3 ? 1.0 + 4.0 * random.Draw() : 1.0;
  p.Abs = Vector(depth * tail, 20.0 * (random.Draw() - 0.5), 20.0 * (random.Draw() - 0.5));
  if (random.Draw() < 0.03) {
    p.Status = BACK_SCATTERED;
    p.Abs.x = -2.0 * random.Draw();
  }
  p.Path = std::abs(p.Abs.x) * 1.4 + 10.0 * random.Draw();
  p.Weight = 1.0;
  p.Collisions = 12;
  return p;
}

VarHst Increment(float value) {
  VarHst h;
  h.Init(0.0f, 200.0f);
  for (float& bin : h.Bins) bin = value;
  return h;
}

// The ions of the next job, from the replies; 0 when the master has gone.
int ReceiveReplies(int parent) {
  int ions = 0;
  if (pvm_recv(parent, TAG_DEPTHS) < 0 || pvm_upkint(&ions, 1, 1) < 0 ||
      pvm_recv(parent, TAG_DAMAGE) < 0)
    return 0;
  return ions;
}
}  // namespace

int main() {
  const int parent = pvm_parent();
  int seeds[2] = {0, 0};
  int caseIndex = 0;
  if (parent < 0 || pvm_recv(parent, TAG_SEEDS) < 0 || pvm_upkint(seeds, 2, 1) < 0 ||
      pvm_upkint(&caseIndex, 1, 1) < 0)
    return 1;
  // As the real slaves do: the direct link, and a lower priority than the master's.
  pvm_setopt(PvmRoute, PvmRouteDirect);
  [[maybe_unused]] const int niceness = nice(10);
  // The master's zones and damage come right after the seeds, before the first job.
  int ions = ReceiveReplies(parent);
  Ranmar random(seeds[0], seeds[1]);
  const VarHst survival = Increment(1.0f), damage = Increment(0.01f);
  JobRecords job;
  while (ions > 0) {
    job.Clear();
    for (int ion = 0; ion < ions; ++ion) {
      job.PerIon.push_back(1);
      job.Records.push_back(FinalState(random));
    }
    pvm_initsend(PvmDataDefault);
    PackIons(job, JobCounters{});
    pvm_send(parent, TAG_IONS);
    pvm_initsend(PvmDataDefault);
    PackHisto(survival);
    PackHisto(damage);
    pvm_send(parent, TAG_DAMAGE_DELTA);
    ions = ReceiveReplies(parent);
  }
  pvm_exit();
  return 0;
}
