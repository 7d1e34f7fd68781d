// The command line of doril_lbrf: what to compute, with which settings, and
// where to write it.
#pragma once

#include <string>
#include <vector>

#include "tools/lbrf/pipeline/response_set.h"
#include "tools/lbrf/transport/ground_beam.h"

namespace doril::lbrf {

// The tool's defaults where they differ from BeamSettings' own.
BeamSettings ToolBeamSettings();

struct Options {
  bool help = false;  // --help: print the usage and do nothing else
  BeamSettings settings =
      ToolBeamSettings();  // scoring quantity, threads, seed, variance reduction
  std::string airTable = DORIL_LBRF_AIR_TABLE;
  double onlyEnergy = 0.0;  // > 0: compute this energy alone and print its table
  std::string outDir = ".";
  bool ground = false;      // over a soil half-space instead of infinite air
  std::string ambientOut;   // with --ground: also H*(10) over the ground, into this directory
  bool directSilo = false;  // the open silo over the ground and in air, by direct Monte Carlo
  std::string soilTable = DORIL_LBRF_SOIL_TABLE;
  // --dose-importance FILE: the weight window follows the dose, with the
  // importance from this values table of an earlier run (infinite air only).
  std::string doseImportance;
  double importanceConeDeg = 180.0;  // --importance-cone: its cone average, half-angle
  bool farGiven = false;             // --far-from or --far-share on the command line
  GroundSettings groundSettings;
  PipelineOptions pipeline;
  std::string tableFrom;  // --table DIR: the response table of that set from its values, alone
};

// The usage text printed by --help.
std::string UsageText();

// Reads the options; stops at --help (help set, the rest unread). Throws
// std::runtime_error naming the option or value at fault.
Options ParseOptions(const std::vector<std::string>& arguments);

}  // namespace doril::lbrf
