// The built target: one crystal per input layer, with its neighbour shells, working
// site list and electron-density table, and the depths of the front and back surfaces.
#pragma once

#include "config/layer.h"
#include "core/list.h"
#include "target/crystal.h"

class LayerStack {
 public:
  // Passed to every crystal built; the run preparation sets them before MakeLayers.
  double BlockHalfSize = 0.0;
  double InteractionRadius = 0.0;
  double GhiLimit = 0.0;
  double SimultaneousDistance = 0.0;
  double BackSurface = 0.0;   // largest XMax of the layers (A)
  double FrontSurface = 0.0;  // smallest XMin of the layers (A)
  List<Crystal> Built;        // one crystal per input layer, in input order; read-only

  // Builds every layer of `layers` (a default silicon layer when it is empty), names
  // and reads or builds each density table: a layer with EDTCreate builds its table in
  // every process; otherwise only a slave (slave non-zero) reads it, or builds it when
  // there is none. With verbose set every process prints each layer, and the master
  // also writes its picture "Layer_%02d.xyz".
  void MakeLayers(List<Layer>& layers, int slave, int verbose);
};

// Position (0-based) of the layer the particle is in, in Layers and LayerStack::Built.
extern int CurrentLayerIndex;
